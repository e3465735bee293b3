#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into a folder of its name.

    draw_seeds.py FOLDER

frame_step: scenes (sizes, background, shapes of eight bytes) and raw frames
(width, pixels), as frame_step_fuzz.cpp reads them.
mapping_overlay: centroid x, y and tilt as little-endian floats, optionally a
homography's nine values. calibrate: arguments separated by zero bytes
(kind 0), or a matrix file's contents (kind 1).
"""
import math
import os
import re
import struct
import sys

ELLIPSE, RECTANGLE, RING, NOISE, FILL = range(5)
DARK = 40
WHITE = 255
MATRIX_FILE = os.path.join(os.path.dirname(__file__), "..", "src", "screen_map_matrix.inc")


def compiled_in():
    """The matrix file's nine values, and the camera points its comment says
    they take to the display corners."""
    with open(MATRIX_FILE) as f:
        lines = f.read().splitlines()
    comment = " ".join(line for line in lines if line.lstrip().startswith("//"))
    values = ",".join(line for line in lines if not line.lstrip().startswith("//"))
    homography = tuple(float(v.strip().rstrip("fF")) for v in values.split(",") if v.strip())
    points = re.findall(r"\(([-+0-9.e]+), ([-+0-9.e]+)\)", comment.split(" to the display")[0])
    if len(homography) != 9 or len(points) != 4:
        sys.exit("draw_seeds.py: cannot read the homography from " + MATRIX_FILE)
    return homography, tuple(x + "," + y for x, y in points)


def kind(raw, width, height):
    """The first byte: raw or scene, and the smallest largest frame that holds the size."""
    halvings = 3
    while width > 640 >> halvings or height > 480 >> halvings:
        halvings -= 1
    return raw | (3 - halvings) << 1


def scene(width, height, background, *shapes):
    header = struct.pack("<BHH3B", kind(0, width, height), width - 1, height - 1,
                         *(background,) * 3)
    return header + b"".join(bytes(shape) for shape in shapes)


def raw(width, pixel, height):
    """pixel(x, y) gives one grey level, written to all three channels."""
    body = bytes(pixel(x, y) for y in range(height) for x in range(width) for _ in range(3))
    return struct.pack("<BH", kind(1, width, height), width - 1) + body


def frame_step_seeds():
    return {
        # The typical scene: one tilted bright ellipse in a 320x240 frame.
        "tilted-ellipse": scene(320, 240, DARK, (ELLIPSE, 128, 128, 100, 40, 21, WHITE, 0)),
        "ring": scene(120, 90, DARK, (RING, 128, 128, 170, 3, WHITE, 0, 0)),
        "two-squares": scene(160, 120, DARK, (RECTANGLE, 30, 30, 100, 120, 200, 0, 0),
                             (RECTANGLE, 150, 30, 220, 120, WHITE, 0, 0)),
        "whole-frame-bright": scene(64, 48, DARK, (FILL, WHITE, 0, 0, 0, 0, 0, 0)),
        "at-threshold": scene(80, 60, 170, (ELLIPSE, 128, 128, 200, 200, 0, 170, 0)),
        "tinted": scene(100, 80, DARK, (RECTANGLE, 30, 30, 200, 220, 180, 40, 0)),
        "noisy-ellipse": scene(640, 480, DARK, (NOISE, 30, 30, 255, 255, 20, WHITE, 7),
                               (ELLIPSE, 100, 160, 60, 30, 60, WHITE, 0)),
        "speckle": scene(96, 72, DARK, (NOISE, 30, 30, 255, 255, 128, WHITE, 3)),
        "strip-across": scene(640, 1, DARK, (FILL, WHITE, 0, 0, 0, 0, 0, 0)),
        "strip-down": scene(1, 480, DARK, (RECTANGLE, 0, 60, 255, 200, WHITE, 0, 0)),
        "odd-size-border": scene(333, 211, DARK, (ELLIPSE, 10, 128, 120, 90, 10, WHITE, 0)),
        "one-pixel": raw(1, lambda x, y: WHITE, 1),
        "isolated-pixels": raw(48, lambda x, y: WHITE if x % 2 == 0 and y % 2 == 0 else DARK, 40),
        "raw-square": raw(50, lambda x, y: WHITE if 3 <= x < 47 and 2 <= y < 46 else DARK, 48),
    }


def mapping_overlay_seeds():
    homography, corners = compiled_in()
    first, last = ([float(v) for v in corner.split(",")] for corner in (corners[0], corners[3]))

    def point(x, y, tilt, homography=()):
        return struct.pack("<3f%df" % len(homography), x, y, tilt, *homography)

    return {
        "middle": point(160, 120, 0.5),
        "corner": point(*first, 1),
        "above-top": point(120, 200, 1 / 3),
        "horizon": point(12266, 0, 0),
        "not-a-number": point(math.nan, 120, math.nan),
        "infinite": point(math.inf, -math.inf, math.inf),
        "through-compiled-in": point(*last, 1 / 90, homography),
        "through-zero": point(1, 1, 0, (0,) * 9),
    }


def calibrate_seeds():
    def arguments(*args):
        return b"\0" + b"\0".join(arg.encode() for arg in args)

    _, corner_points = compiled_in()
    with open(MATRIX_FILE, "rb") as f:
        matrix_file = f.read()
    return {
        "corner-points": arguments(*corner_points),
        "other-points": arguments("30,20", "290,25", "25,220", "300,215"),
        "crossed": arguments("77,198", "267.5,194", "269.5,94.5", "74.5,97"),
        "huge": arguments("1e300,0", "-1e300,1", "0,1e300", "5e-324,-1e300"),
        "not-points": arguments("12", "1,2,3", " 4,5", "nan,1", "0x10,1e", ","),
        "matrix-file": b"\1" + matrix_file,
        "header-only": b"\1" + matrix_file.split(b"\n")[0],
        "other-file": b"\1// Camera-to-screen mapping.\n",
    }


def main():
    folder = sys.argv[1]
    targets = {"frame_step": frame_step_seeds(), "mapping_overlay": mapping_overlay_seeds(),
               "calibrate": calibrate_seeds()}
    for target, seeds in targets.items():
        os.makedirs(os.path.join(folder, target), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, target, name), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
