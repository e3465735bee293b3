#!/usr/bin/env python3
"""Draws the seed corpus of the frame-step fuzz target into a folder.

Each seed is one input as the target reads it: width - 1 and height - 1
(little-endian 16-bit), a detection to draw (centroid x, centroid y, tilt as
little-endian floats), then the frame's blue, green, red pixels.

    draw_seeds.py FOLDER
"""
import math
import os
import struct
import sys

DARK = (40, 40, 40)
WHITE = (255, 255, 255)


def seed(width, height, centroid, tilt, pixel):
    """pixel(x, y) gives the (blue, green, red) colour of one pixel."""
    header = struct.pack("<HHfff", width - 1, height - 1, centroid[0], centroid[1], tilt)
    body = bytearray()
    for y in range(height):
        for x in range(width):
            body.extend(pixel(x, y))
    return header + bytes(body)


def ellipse(cx, cy, a, b, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))

    def inside(x, y):
        u, v = (x - cx) * c + (y - cy) * s, -(x - cx) * s + (y - cy) * c
        return (u / a) ** 2 + (v / b) ** 2 <= 1

    return inside


def draw(shape):
    return lambda x, y: WHITE if shape(x, y) else DARK


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    tilted = ellipse(160, 120, 64, 24, 30)
    ring = lambda x, y: 30 <= math.hypot(x - 60, y - 45) <= 33
    seeds = {
        # The typical scene: one tilted bright ellipse in a 320x240 frame.
        "tilted-ellipse": seed(320, 240, (160, 120), 1 / 3, draw(tilted)),
        "ring": seed(120, 90, (60, 45), 0.5, draw(ring)),
        "whole-frame-bright": seed(64, 48, (267.5, 194), 1, lambda x, y: WHITE),
        "one-pixel": seed(1, 1, (0, 0), 0, lambda x, y: WHITE),
        "dim-at-threshold": seed(80, 60, (120, 200), 0, lambda x, y: (170, 170, 170)),
        "isolated-pixels": seed(64, 48, (74.5, 97), 0.5,
                                lambda x, y: WHITE if x % 2 == 0 and y % 2 == 0 else DARK),
        "comb": seed(96, 72, (250, 180), 0.25,
                     lambda x, y: WHITE if y < 20 or x % 3 == (y & 1) else DARK),
        # A tiny body repeated over the largest frame.
        "largest-frame-stripes": struct.pack("<HHfff", 1919, 1079, 160, 120, 0.5)
                                 + bytes(WHITE + DARK * 2),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
