#!/usr/bin/env python3
"""Draws the island's asset set: island.dat and island.spr (client 1098) in DATA/island, and
the weather's rain and splash images in DATA/data/images/weather.

The loopback game server's island (tools/gameserver/world.*) is made of these thing types:
items 100 grass, 101 water, 102 wall, 103 tree, 104 a small chest; creature outfit 1 (outfits
2 and 3 share its pictures); effect 1, a spark; missile 1, a stone. Every picture is drawn here
from shapes and a fixed-seed noise, so the output is the same on every run.

Grass and water have 2 x 2 position patterns, the tree is two squares wide and high, the outfit
has four directions (north, east, south, west) and three phases (standing, then the two steps),
the spark four phases. Sprites are 32 x 32 and written without alpha (feature 18 and the alpha
channel off): a pixel is either a colour or transparent.

The rain image is a 128 x 128 tile of light streaks the map view scrolls over the map; the
splash images are four 32 x 32 frames side by side of a ring that widens and fades (the heavy
rain's a little larger).

Usage: make_island_assets.py DATA   (the data directory, normally data/)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_font import png  # noqa: E402  (the RGBA PNG writer of the font sheet)

SIZE = 32
SIGNATURE_DAT = 0x4A10
SIGNATURE_SPR = 0x5E57A11

# Attribute codes of 1098 files.
ATTR_GROUND = 0        # u16 speed
ATTR_ON_BOTTOM = 2
ATTR_NOT_WALKABLE = 12
ATTR_LAST = 0xFF

TRANSPARENT = None


class Rng:
    """splitmix-like generator: the same numbers on every platform and Python version."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return (z ^ (z >> 31)) >> 32

    def below(self, bound):
        return self.next() % bound


class Picture:
    """width x height pixels, each an (r, g, b) tuple or None for transparent."""

    def __init__(self, width, height, fill=TRANSPARENT):
        self.width, self.height = width, height
        self.pixels = [fill] * (width * height)

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = colour

    def get(self, x, y):
        return self.pixels[y * self.width + x]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(x, y, colour)

    def disc(self, cx, cy, radius, colour):
        for y in range(int(cy - radius) - 1, int(cy + radius) + 2):
            for x in range(int(cx - radius) - 1, int(cx + radius) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                    self.set(x, y, colour)

    def outline(self, colour):
        """Darkens the transparent pixels next to drawn ones: shapes read well on any ground."""
        edge = []
        for y in range(self.height):
            for x in range(self.width):
                if self.get(x, y) is not TRANSPARENT:
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < self.width and 0 <= ny < self.height and self.get(nx, ny) not in (TRANSPARENT, colour):
                        edge.append((x, y))
                        break
        for x, y in edge:
            self.set(x, y, colour)

    def tiles(self):
        """The 32 x 32 sprites of a picture several squares wide or high, in the file's order:
        the square at the base (bottom right) first, then leftwards, then the row above."""
        across, down = self.width // SIZE, self.height // SIZE
        out = []
        for h in range(down):
            for w in range(across):
                left, top = (across - 1 - w) * SIZE, (down - 1 - h) * SIZE
                tile = Picture(SIZE, SIZE)
                for y in range(SIZE):
                    for x in range(SIZE):
                        tile.set(x, y, self.get(left + x, top + y))
                out.append(tile)
        return out


def shade(colour, amount):
    return tuple(max(0, min(255, int(c + amount))) for c in colour)


# --- the pictures ---------------------------------------------------------------------------

GRASS = (70, 140, 60)
WATER = (40, 90, 170)
STONE = (130, 128, 124)
OUTLINE = (24, 24, 28)


def grass(variant):
    rng = Rng(100 + variant)
    p = Picture(SIZE, SIZE, GRASS)
    for _ in range(70):
        x, y = rng.below(SIZE), rng.below(SIZE)
        p.set(x, y, shade(GRASS, -22 if rng.below(2) else 18))
    # Blades: short dark strokes.
    for _ in range(10):
        x, y = rng.below(SIZE), 2 + rng.below(SIZE - 2)
        p.set(x, y, shade(GRASS, -35))
        p.set(x, y - 1, shade(GRASS, -28))
    return p


def water(variant):
    rng = Rng(200 + variant)
    p = Picture(SIZE, SIZE, WATER)
    for y in range(SIZE):
        for x in range(SIZE):
            if (x + 2 * y + variant * 5) % 16 == 0:
                p.set(x, y, shade(WATER, -12))
    # Ripples: short light arcs.
    for _ in range(4):
        x, y = 2 + rng.below(SIZE - 8), 3 + rng.below(SIZE - 6)
        for i in range(6):
            p.set(x + i, y - (1 if 1 <= i <= 4 else 0), shade(WATER, 70))
    return p


def wall():
    p = Picture(SIZE, SIZE, shade(STONE, -30))
    # The top face, lit, then the bricks of the front.
    p.rect(0, 0, SIZE, 8, shade(STONE, 40))
    p.rect(0, 7, SIZE, 8, shade(STONE, -10))
    for row in range(3):
        top = 8 + row * 8
        offset = 0 if row % 2 == 0 else 8
        for left in range(-offset, SIZE, 16):
            p.rect(max(0, left + 1), top + 1, min(SIZE, left + 15), top + 7, shade(STONE, (row * 7) % 11 - 5))
            p.rect(max(0, left + 1), top + 1, min(SIZE, left + 15), top + 2, shade(STONE, 15))
    return p


def tree():
    rng = Rng(300)
    p = Picture(2 * SIZE, 2 * SIZE)
    trunk = (110, 72, 40)
    # The trunk stands in the base square (the bottom right one), its foot at the square's middle.
    p.rect(44, 38, 52, 60, trunk)
    p.rect(44, 38, 46, 60, shade(trunk, 25))
    p.rect(50, 38, 52, 60, shade(trunk, -25))
    leaves = (40, 110, 45)
    for cx, cy, r in ((40, 30, 15), (52, 24, 12), (30, 22, 11), (46, 14, 11)):
        p.disc(cx, cy, r, leaves)
    for _ in range(160):
        x, y = 18 + rng.below(44), 2 + rng.below(44)
        if p.get(x, y) == leaves:
            p.set(x, y, shade(leaves, 30 if (x - y) > 20 else -20))
    p.outline(OUTLINE)
    return p


def chest():
    p = Picture(SIZE, SIZE)
    wood = (150, 95, 45)
    p.rect(9, 14, 25, 26, wood)
    p.rect(9, 11, 25, 15, shade(wood, 30))
    p.rect(9, 18, 25, 19, shade(wood, -40))
    p.rect(16, 16, 18, 21, (230, 200, 70))
    p.outline(OUTLINE)
    return p


SKIN = (232, 190, 150)
TUNIC = (60, 80, 170)
HAIR = (90, 55, 30)
LEGS = (70, 60, 50)


def figure(direction, phase):
    """The outfit, facing north (0), east (1), south (2) or west (3); phase 0 stands, 1 and 2
    step with one foot forward."""
    p = Picture(SIZE, SIZE)
    stride = (0, 3, -3)[phase]
    # Legs.
    if direction in (0, 2):
        p.rect(12, 22, 15, 29 + (stride if stride > 0 else 0), LEGS)
        p.rect(17, 22, 20, 29 + (-stride if stride < 0 else 0), LEGS)
    else:
        p.rect(14 + stride, 22, 17 + stride, 29, LEGS)
        p.rect(15 - stride, 22, 18 - stride, 29, shade(LEGS, -20))
    # Body and arms.
    p.rect(11, 13, 21, 23, TUNIC)
    p.rect(11, 21, 21, 23, (120, 90, 40))  # belt
    if direction in (0, 2):
        p.rect(9, 14, 11, 21, SKIN if direction == 2 else TUNIC)
        p.rect(21, 14, 23, 21, SKIN if direction == 2 else TUNIC)
    else:
        arm = 15 - stride if direction == 1 else 15 + stride
        p.rect(arm, 14, arm + 3, 21, shade(TUNIC, -25))
    # Head.
    p.disc(16, 8.5, 5, SKIN)
    if direction == 0:
        p.disc(16, 8, 5, HAIR)
    else:
        p.rect(11, 3, 21, 6, HAIR)
        eyes = {1: (18, 20), 2: (14, 18), 3: (12, 14)}[direction]
        for x in eyes:
            p.set(x, 8, OUTLINE)
    p.outline(OUTLINE)
    return p


def spark(phase):
    p = Picture(SIZE, SIZE)
    radius = (3, 7, 10, 6)[phase]
    colour = ((255, 250, 200), (255, 230, 90), (255, 170, 40), (220, 110, 30))[phase]
    for i in range(-radius, radius + 1):
        p.set(16 + i, 16, colour)
        p.set(16, 16 + i, colour)
        if abs(i) <= radius // 2:
            p.set(16 + i, 16 + i, colour)
            p.set(16 + i, 16 - i, colour)
    p.disc(16, 16, max(1, radius // 3), (255, 255, 255))
    return p


def stone():
    p = Picture(SIZE, SIZE)
    p.disc(16, 16, 4, STONE)
    p.disc(15, 15, 1.5, shade(STONE, 50))
    p.outline(OUTLINE)
    return p


# --- the files ------------------------------------------------------------------------------

def spr_record(picture):
    """The pixel runs of one sprite: transparent pixels, then coloured ones, repeated."""
    out = bytearray()
    pixels = picture.pixels
    i = 0
    while i < len(pixels):
        start = i
        while i < len(pixels) and pixels[i] is TRANSPARENT:
            i += 1
        transparent = i - start
        coloured = []
        while i < len(pixels) and pixels[i] is not TRANSPARENT:
            coloured.append(pixels[i])
            i += 1
        if not coloured:
            break
        out += struct.pack('<HH', transparent, len(coloured))
        for r, g, b in coloured:
            out += bytes((r, g, b))
    return bytes(out)


def write_spr(sprites):
    head = struct.pack('<IH', SIGNATURE_SPR, len(sprites))
    records = bytearray()
    start = len(head) + 4 * len(sprites)
    addresses = bytearray()
    for picture in sprites:
        addresses += struct.pack('<I', start + len(records))
        body = spr_record(picture)
        records += b'\xff\x00\xff' + struct.pack('<H', len(body)) + body
    return head + bytes(addresses) + bytes(records)


class Things:
    def __init__(self):
        self.sprites = []
        self.records = {'items': [], 'creatures': [], 'effects': [], 'missiles': []}

    def add_sprites(self, pictures):
        first = len(self.sprites) + 1
        self.sprites.extend(pictures)
        return list(range(first, first + len(pictures)))

    def add(self, category, attrs, sprite_ids, width=1, height=1, pattern_x=1, pattern_y=1, phases=1):
        record = bytearray(attrs) + bytes((ATTR_LAST, width, height))
        if width > 1 or height > 1:
            record.append(SIZE * max(width, height))
        record += bytes((1, pattern_x, pattern_y, 1, phases))  # layers, patterns x, y, z, phases
        assert len(sprite_ids) == width * height * pattern_x * pattern_y * phases
        for sprite in sprite_ids:
            record += struct.pack('<H', sprite)
        self.records[category].append(bytes(record))

    def dat(self):
        r = self.records
        out = bytearray(struct.pack('<IHHHH', SIGNATURE_DAT, 99 + len(r['items']), len(r['creatures']),
                                    len(r['effects']), len(r['missiles'])))
        for category in ('items', 'creatures', 'effects', 'missiles'):
            for record in r[category]:
                out += record
        return bytes(out)


def ground(speed):
    return bytes((ATTR_GROUND,)) + struct.pack('<H', speed)


def patterned(draw):
    # Pattern x runs fastest: (0, 0), (1, 0), (0, 1), (1, 1).
    return [draw(variant) for variant in range(4)]


def build():
    things = Things()
    blocks = bytes((ATTR_ON_BOTTOM, ATTR_NOT_WALKABLE))
    things.add('items', ground(150), things.add_sprites(patterned(grass)), pattern_x=2, pattern_y=2)
    things.add('items', ground(150) + bytes((ATTR_NOT_WALKABLE,)), things.add_sprites(patterned(water)),
               pattern_x=2, pattern_y=2)
    things.add('items', blocks, things.add_sprites([wall()]))
    things.add('items', blocks, things.add_sprites(tree().tiles()), width=2, height=2)
    things.add('items', b'', things.add_sprites([chest()]))
    # The outfit: phases outermost, then the direction (pattern x).
    outfit = things.add_sprites([figure(direction, phase) for phase in range(3) for direction in range(4)])
    for _ in range(3):
        things.add('creatures', b'', outfit, pattern_x=4, phases=3)
    things.add('effects', b'', things.add_sprites([spark(phase) for phase in range(4)]), phases=4)
    things.add('missiles', b'', things.add_sprites([stone()]) * 9, pattern_x=3, pattern_y=3)
    return things


# --- the weather's images (RGBA PNG) ---------------------------------------------------------

def rain():
    size = 128
    rgba = bytearray(size * size * 4)
    rng = Rng(400)
    for _ in range(60):
        x, y, length = rng.below(size), rng.below(size), 5 + rng.below(5)
        for i in range(length):
            at = (((y + i) % size) * size + (x - i // 3) % size) * 4
            rgba[at:at + 4] = bytes((200, 215, 240, 110 + 10 * i))
    return png(size, size, bytes(rgba))


def splash(heavy):
    frames, side = 4, SIZE
    rgba = bytearray(frames * side * side * 4)
    for frame in range(frames):
        radius = (2, 4, 6, 8)[frame] + (1 if heavy else 0)
        alpha = (220, 180, 120, 60)[frame]
        for y in range(side):
            for x in range(side):
                distance = ((x - 16) ** 2 + ((y - 20) * 2) ** 2) ** 0.5
                if abs(distance - radius) < 0.8:
                    at = (y * frames * side + frame * side + x) * 4
                    rgba[at:at + 4] = bytes((215, 230, 250, alpha))
    return png(frames * side, side, bytes(rgba))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as out:
        out.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_island_assets.py DATA')
    data = sys.argv[1]
    things = build()
    write(os.path.join(data, 'island', 'island.dat'), things.dat())
    write(os.path.join(data, 'island', 'island.spr'), write_spr(things.sprites))
    weather = os.path.join(data, 'data', 'images', 'weather')
    write(os.path.join(weather, 'rain.png'), rain())
    write(os.path.join(weather, 'rain_splash.png'), splash(False))
    write(os.path.join(weather, 'rain_splash_2.png'), splash(True))


if __name__ == '__main__':
    main()
