#!/usr/bin/env python3
"""Draws the pictures of the local player's small portrait over the map: the frame and the
health and mana strips, in DATA/modules/osv_hud_retrato/images.

The frame (mini_moldura.png, 64 x 17) is a dark plate with a light rim and two black slots,
the health slot on rows 3 to 8 and the mana slot on rows 9 to 14, both from column 3 to 60; the
strips are drawn into them one pixel inside. The strips (56 x 4) are shaded from top to bottom:
the health strip in greys (the client tints it with the health colour), the mana strip in blue
(drawn as it is). The output is the same on every run.

Usage: make_portrait_images.py DATA   (the data directory, normally data/)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_font import png  # noqa: E402  (the RGBA PNG writer of the font sheet)

FRAME_W, FRAME_H = 64, 17
STRIP_W, STRIP_H = 56, 4
PLATE = (36, 34, 30, 220)
RIM = (176, 156, 104, 255)
SLOT = (0, 0, 0, 255)
SLOTS = ((3, 3, 60, 8), (3, 9, 60, 14))
HEALTH_ROWS = ((255, 255, 255), (232, 232, 232), (204, 204, 204), (176, 176, 176))
MANA_ROWS = ((104, 150, 255), (72, 118, 240), (52, 92, 214), (38, 70, 182))


def picture(width, height, colour_at):
    rgba = bytearray()
    for y in range(height):
        for x in range(width):
            rgba += bytes(colour_at(x, y))
    return png(width, height, bytes(rgba))


def frame_colour(x, y):
    for x1, y1, x2, y2 in SLOTS:
        if x1 <= x <= x2 and y1 <= y <= y2:
            return SLOT
    if x in (0, FRAME_W - 1) or y in (0, FRAME_H - 1):
        return RIM
    return PLATE


def strip(rows):
    return picture(STRIP_W, STRIP_H, lambda x, y: rows[y] + (255,))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = os.path.join(sys.argv[1], 'modules', 'osv_hud_retrato', 'images')
    os.makedirs(folder, exist_ok=True)
    for name, data in (('mini_moldura.png', picture(FRAME_W, FRAME_H, frame_colour)),
                       ('mini_vida.png', strip(HEALTH_ROWS)), ('mini_mana.png', strip(MANA_ROWS))):
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
