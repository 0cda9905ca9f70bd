#!/usr/bin/env python3
# Draws the images of data/images/ui: scripts/ui_images.py data/images/ui
# Draws the project's UI images: small nine-slice frames and button states.
import struct, zlib, sys, os

def png(path, w, h, pixel):
    raw = b''
    for y in range(h):
        raw += b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(w))
    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def hexc(s, a=255):
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a)

def frame(w, h, outer, light, shade, fill, band=None, bandRows=0):
    def pixel(x, y):
        if x == 0 or y == 0 or x == w - 1 or y == h - 1:
            return hexc(outer)
        if x == 1 or y == 1:
            return hexc(light)
        if x == w - 2 or y == h - 2:
            return hexc(shade)
        if band and y < bandRows:
            return hexc(band)
        return hexc(fill)
    return pixel

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
# Window: 40 x 40, border 18; a title band in the top rows.
png(out + '/window.png', 40, 40, frame(40, 40, '0d1117', '64748b', '1e2633', '273142', '334155', 18))
# Panel: 12 x 12, border 3, sunken (dark above, light below).
png(out + '/panel.png', 12, 12, frame(12, 12, '0d1117', '161c26', '475569', '1b2230'))
# Buttons: 12 x 12, border 3.
png(out + '/button.png', 12, 12, frame(12, 12, '0d1117', '7c8ca6', '283244', '3f506b'))
png(out + '/button_hover.png', 12, 12, frame(12, 12, '0d1117', '94a3bd', '2f3b50', '4d6184'))
png(out + '/button_pressed.png', 12, 12, frame(12, 12, '0d1117', '283244', '7c8ca6', '324057'))
png(out + '/button_disabled.png', 12, 12, frame(12, 12, '0d1117', '4b5563', '262b33', '343a44'))
# Separator: 4 x 2, a dark line over a light one, repeated across.
png(out + '/separator.png', 4, 2, lambda x, y: hexc('0d1117') if y == 0 else hexc('475569'))
