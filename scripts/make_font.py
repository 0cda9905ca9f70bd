#!/usr/bin/env python3
"""Draws the project's small stroke font into a PNG glyph sheet.

Each glyph is a set of polylines on a 5 x 9 grid (caps rows 0-6, baseline row 6, descenders to
row 8), drawn one pixel wide into an 8 x 12 cell. Cells run from code 32 to 255, sixteen per row;
codes without strokes stay blank. With --outline every glyph gets a one-pixel black border (for
texts drawn over the map) and the cells grow to 10 x 14.
Usage: make_font.py OUTPUT.png [--outline]
"""
import struct
import sys
import zlib

CELL_W, CELL_H = 8, 12
TOP = 2  # grid row 0 lands on this cell row
FIRST = 32
COLUMNS = 16

GLYPHS = {
    'A': "0,6 0,2 2,0 4,2 4,6|0,3 4,3",
    'B': "0,0 3,0 4,1 4,2 3,3 0,3|3,3 4,4 4,5 3,6 0,6 0,0",
    'C': "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5",
    'D': "0,0 2,0 4,2 4,4 2,6 0,6 0,0",
    'E': "4,0 0,0 0,6 4,6|0,3 3,3",
    'F': "4,0 0,0 0,6|0,3 3,3",
    'G': "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,3 2,3",
    'H': "0,0 0,6|4,0 4,6|0,3 4,3",
    'I': "0,0 2,0|1,0 1,6|0,6 2,6",
    'J': "4,0 4,5 3,6 1,6 0,5",
    'K': "0,0 0,6|4,0 0,3 4,6",
    'L': "0,0 0,6 4,6",
    'M': "0,6 0,0 2,3 4,0 4,6",
    'N': "0,6 0,0 4,6 4,0",
    'O': "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0",
    'P': "0,6 0,0 3,0 4,1 4,2 3,3 0,3",
    'Q': "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0|2,4 4,6",
    'R': "0,6 0,0 3,0 4,1 4,2 3,3 0,3|2,3 4,6",
    'S': "4,1 3,0 1,0 0,1 0,2 1,3 3,3 4,4 4,5 3,6 1,6 0,5",
    'T': "0,0 4,0|2,0 2,6",
    'U': "0,0 0,5 1,6 3,6 4,5 4,0",
    'V': "0,0 0,3 2,6 4,3 4,0",
    'W': "0,0 0,6 2,3 4,6 4,0",
    'X': "0,0 4,6|4,0 0,6",
    'Y': "0,0 2,3 4,0|2,3 2,6",
    'Z': "0,0 4,0 0,6 4,6",
    'a': "1,2 3,2 4,3 4,6|4,4 1,4 0,5 1,6 3,6",
    'b': "0,0 0,6 3,6 4,5 4,3 3,2 0,2",
    'c': "4,2 1,2 0,3 0,5 1,6 4,6",
    'd': "4,0 4,6 1,6 0,5 0,3 1,2 4,2",
    'e': "0,4 4,4 4,3 3,2 1,2 0,3 0,5 1,6 4,6",
    'f': "3,0 2,0 1,1 1,6|0,3 2,3",
    'g': "4,2 1,2 0,3 0,5 1,6 4,6|4,2 4,7 3,8 0,8",
    'h': "0,0 0,6|0,3 1,2 3,2 4,3 4,6",
    'i': "0,2 0,6|0,0 0,0",
    'j': "2,2 2,7 1,8 0,8|2,0 2,0",
    'k': "0,0 0,6|3,2 0,4 3,6",
    'l': "0,0 0,5 1,6",
    'm': "0,6 0,2|0,3 1,2 2,3 2,6|2,3 3,2 4,3 4,6",
    'n': "0,6 0,2|0,3 1,2 3,2 4,3 4,6",
    'o': "1,2 3,2 4,3 4,5 3,6 1,6 0,5 0,3 1,2",
    'p': "0,8 0,2 3,2 4,3 4,5 3,6 0,6",
    'q': "4,8 4,2 1,2 0,3 0,5 1,6 4,6",
    'r': "0,6 0,2|0,3 1,2 3,2",
    's': "4,2 1,2 0,3 1,4 3,4 4,5 3,6 0,6",
    't': "1,0 1,5 2,6 3,6|0,2 3,2",
    'u': "0,2 0,5 1,6 3,6 4,5|4,2 4,6",
    'v': "0,2 2,6 4,2",
    'w': "0,2 1,6 2,4 3,6 4,2",
    'x': "0,2 4,6|4,2 0,6",
    'y': "0,2 0,5 1,6 4,6|4,2 4,7 3,8 0,8",
    'z': "0,2 4,2 0,6 4,6",
    '0': "1,0 3,0 4,1 4,5 3,6 1,6 0,5 0,1 1,0|1,5 3,1",
    '1': "0,1 1,0 1,6|0,6 2,6",
    '2': "0,1 1,0 3,0 4,1 4,2 0,6 4,6",
    '3': "0,0 4,0 2,2 3,2 4,3 4,5 3,6 1,6 0,5",
    '4': "3,6 3,0 0,4 4,4",
    '5': "4,0 0,0 0,2 3,2 4,3 4,5 3,6 0,6",
    '6': "3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,4 3,3 0,3",
    '7': "0,0 4,0 1,6",
    '8': "1,0 3,0 4,1 4,2 3,3 1,3 0,4 0,5 1,6 3,6 4,5 4,4 3,3|1,3 0,2 0,1 1,0",
    '9': "4,3 1,3 0,2 0,1 1,0 3,0 4,1 4,5 3,6 1,6",
    '!': "0,0 0,4|0,6 0,6",
    '"': "0,0 0,1|2,0 2,1",
    '#': "1,0 1,6|3,0 3,6|0,2 4,2|0,4 4,4",
    '$': "4,1 1,1 0,2 1,3 3,3 4,4 3,5 0,5|2,0 2,6",
    '%': "0,0 1,0 1,1 0,1 0,0|4,0 0,6|3,5 4,5 4,6 3,6 3,5",
    '&': "4,6 1,2 1,1 2,0 3,1 0,4 0,5 1,6 2,6 4,4",
    "'": "0,0 0,1",
    '(': "1,0 0,1 0,5 1,6",
    ')': "0,0 1,1 1,5 0,6",
    '*': "0,1 4,5|4,1 0,5|2,1 2,5",
    '+': "0,3 4,3|2,1 2,5",
    ',': "1,5 1,6 0,7",
    '-': "0,3 3,3",
    '.': "0,6 0,6",
    '/': "0,6 4,0",
    ':': "0,2 0,2|0,5 0,5",
    ';': "1,2 1,2|1,5 1,6 0,7",
    '<': "3,0 0,3 3,6",
    '=': "0,2 4,2|0,4 4,4",
    '>': "0,0 3,3 0,6",
    '?': "0,1 1,0 3,0 4,1 4,2 2,3 2,4|2,6 2,6",
    '@': "3,4 3,2 1,2 1,4 4,4 4,1 3,0 1,0 0,1 0,5 1,6 4,6",
    '[': "2,0 0,0 0,6 2,6",
    '\\': "0,0 4,6",
    ']': "0,0 2,0 2,6 0,6",
    '^': "0,2 2,0 4,2",
    '_': "0,7 4,7",
    '`': "0,0 1,1",
    '{': "2,0 1,1 1,2 0,3 1,4 1,5 2,6",
    '|': "0,0 0,7",
    '}': "0,0 1,1 1,2 2,3 1,4 1,5 0,6",
    '~': "0,3 1,2 3,4 4,3",
}


def line(pixels, x0, y0, x1, y1):
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    err = dx + dy
    while True:
        pixels.add((x0, y0))
        if (x0, y0) == (x1, y1):
            return
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


def glyph_pixels(strokes):
    pixels = set()
    for polyline in strokes.split('|'):
        points = [tuple(int(v) for v in p.split(',')) for p in polyline.split()]
        for a, b in zip(points, points[1:] or points):
            line(pixels, *a, *b)
    return pixels


def png(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    rows = b''.join(b'\x00' + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def outline_pixels(pixels):
    """The pixels around the glyph's strokes, diagonals included."""
    around = set()
    for x, y in pixels:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                around.add((x + dx, y + dy))
    return around - pixels


def main():
    outline = '--outline' in sys.argv[2:]
    border = 1 if outline else 0
    cell_w, cell_h = CELL_W + 2 * border, CELL_H + 2 * border
    count = 256 - FIRST
    rows = (count + COLUMNS - 1) // COLUMNS
    width, height = COLUMNS * cell_w, rows * cell_h
    rgba = bytearray(width * height * 4)

    def put(cx, cy, x, y, colour):
        offset = ((cy + TOP + border + y) * width + cx + border + x) * 4
        rgba[offset:offset + 4] = colour

    for char, strokes in GLYPHS.items():
        index = ord(char) - FIRST
        cx, cy = (index % COLUMNS) * cell_w, (index // COLUMNS) * cell_h
        pixels = glyph_pixels(strokes)
        if outline:
            for x, y in outline_pixels(pixels):
                put(cx, cy, x, y, b'\x00\x00\x00\xff')
        for x, y in pixels:
            put(cx, cy, x, y, b'\xff\xff\xff\xff')
    with open(sys.argv[1], 'wb') as out:
        out.write(png(width, height, bytes(rgba)))


if __name__ == '__main__':
    main()
