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
# The bubble over a creature that is typing (data/setup.wyml's typing-icon): 16 x 14, white
# with a dark outline and three dots, its tail at the bottom left.
def typing(x, y):
    inside = 1 <= x <= 14 and 1 <= y <= 9 and not ((x in (1, 14)) and (y in (1, 9)))
    tail = y in (10, 11, 12) and 3 <= x <= 6 - (y - 10) * 1 and x >= 3 + (y - 10)
    edge = any((x + dx, y + dy) != (x, y) for dx in (-1, 0, 1) for dy in (-1, 0, 1)
               if (1 <= x + dx <= 14 and 1 <= y + dy <= 9) or (y + dy in (10, 11) and 4 <= x + dx <= 5))
    if y == 5 and x in (4, 5, 7, 8, 10, 11):
        return hexc('1e2633')
    if inside or tail:
        return hexc('f1f5f9')
    if edge:
        return hexc('0d1117')
    return (0, 0, 0, 0)
console = os.path.join(out, '..', 'game', 'console')
os.makedirs(console, exist_ok=True)
png(console + '/typing.png', 16, 14, typing)
