#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into a folder of its name.

    draw_seeds.py FOLDER

frame_step: scenes (sizes, background, shapes of eight bytes) and raw frames
(width, pixels), as frame_step_fuzz.cpp reads them.
mapping_overlay: centroid x, y and tilt as little-endian floats, optionally a
homography's nine values. calibrate: arguments separated by zero bytes
(kind 0), or a matrix file's contents (kind 1). clip_input: one file (kind
0: Motion-JPEG AVI files, QuickTime files) or an image sequence's files
separated by "|next|" (kind 1: PNG, JPEG, PPM), small clips drawn here.
"""
import math
import os
import re
import struct
import sys
import zlib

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


def jpeg(blocks):
    """A baseline grey JPEG of flat 8x8 blocks, rows of levels 0 to 255: DC
    coefficients only, each block's difference in a 4-bit category code."""
    height, width = 8 * len(blocks), 8 * len(blocks[0])
    bits, previous = "", 0
    for level in (level for row in blocks for level in row):
        dc = 8 * (level - 128)
        diff, previous = dc - previous, dc
        category = abs(diff).bit_length()
        bits += format(category, "04b")
        if category:
            bits += format(diff if diff > 0 else diff + (1 << category) - 1, "0%db" % category)
        bits += "0"  # end of block
    bits += "1" * (-len(bits) % 8)
    scan = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    scan = scan.replace(b"\xff", b"\xff\0")

    def segment(marker, payload):
        return bytes([0xff, marker]) + struct.pack(">H", len(payload) + 2) + payload

    return (b"\xff\xd8" + segment(0xdb, b"\0" + b"\1" * 64) +
            segment(0xc0, struct.pack(">BHHB3B", 8, height, width, 1, 1, 0x11, 0)) +
            segment(0xc4, b"\0" + bytes([0, 0, 0, 12] + [0] * 12) + bytes(range(12))) +
            segment(0xc4, b"\x10" + bytes([1] + [0] * 15) + b"\0") +
            segment(0xda, bytes([1, 1, 0, 0, 63, 0])) + scan + b"\xff\xd9")


def png(width, height, colour_type, depth, level):
    """level(x, y) for every sample of every pixel."""
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour_type]
    sample = 2 if depth == 16 else 1
    rows = b"".join(b"\0" + bytes(level(x, y) for x in range(width)
                                  for _ in range(channels * sample))
                    for y in range(height))

    def chunk(kind, payload):
        crc = struct.pack(">I", zlib.crc32(kind + payload))
        return struct.pack(">I", len(payload)) + kind + payload + crc

    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def avi(frames, handler=b"MJPG", flags=0x10, index=True):
    """A Motion-JPEG AVI file as OpenCV's reader takes it: one video stream,
    its frames' chunks, and the index after them."""
    width, height = 32, 24
    main = struct.pack("<10I4I", 33333, 0, 0, flags, len(frames), 0, 1, 0, width, height,
                       0, 0, 0, 0)
    stream = struct.pack("<4s4sIHHIIIIIIII4h", b"vids", handler, 0, 0, 0, 0, 1, 30, 0,
                         len(frames), 0, 0, 0, 0, 0, width, height)
    format_ = struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 24, b"MJPG", 0, 0, 0, 0, 0)

    def chunk(kind, payload):
        return kind + struct.pack("<I", len(payload)) + payload + b"\0" * (len(payload) & 1)

    def lst(kind, payload):
        return chunk(b"LIST", kind + payload)

    streams = lst(b"strl", chunk(b"strh", stream) + chunk(b"strf", format_))
    headers = lst(b"hdrl", chunk(b"avih", main) + streams)
    movie, entries, at = b"", b"", 4
    for frame in frames:
        entries += struct.pack("<4sIII", b"00dc", 0x10, at, len(frame))
        movie += chunk(b"00dc", frame)
        at = 4 + len(movie)
    body = b"AVI " + headers + lst(b"movi", movie) + (chunk(b"idx1", entries) if index else b"")
    return chunk(b"RIFF", body)


def quick_time(brand, video_format):
    def box(kind, payload):
        return struct.pack(">I", 8 + len(payload)) + kind + payload

    def track(handler, format_):
        descriptions = box(b"stsd", b"\0" * 4 + struct.pack(">I", 1) + box(format_, b"\0" * 78))
        handler_box = box(b"hdlr", b"\0" * 8 + handler + b"\0" * 13)
        return box(b"trak", box(b"mdia", handler_box + box(b"minf", box(b"stbl", descriptions))))

    movie = box(b"moov", track(b"soun", b"mp4a") + track(b"vide", video_format))
    return box(b"ftyp", brand + b"\0" * 4 + brand) + movie + box(b"mdat", b"")


def clip_input_seeds():
    dark = [[0, 0, 0, 0], [0, 255, 255, 0], [0, 0, 0, 0]]
    frames = [jpeg(dark), jpeg([[0] * 4] * 3), jpeg([[255] * 4] * 3)]
    huge = bytearray(frames[0])
    sof = huge.index(b"\xff\xc0")
    huge[sof + 5:sof + 9] = struct.pack(">HH", 40000, 40000)
    square = png(32, 24, 2, 8, lambda x, y: WHITE if 8 <= x < 24 and 6 <= y < 18 else 0)
    wide = bytearray(square)
    wide[16:24] = struct.pack(">II", 16384, 16384)
    sequence = b"|next|".join
    return {
        "avi-mjpeg": b"\0" + avi(frames),
        "avi-huge-frame": b"\0" + avi([frames[0], bytes(huge)]),
        "avi-no-index": b"\0" + avi(frames, flags=0, index=False),
        "avi-other-codec": b"\0" + avi(frames[:1], handler=b"H264"),
        "mp4-h264": b"\0" + quick_time(b"isom", b"avc1"),
        "mov-jpeg": b"\0" + quick_time(b"qt  ", b"jpeg"),
        "png-sequence": b"\1" + sequence([square, square]),
        "png-kinds": b"\1" + sequence([png(16, 8, 0, 8, lambda x, y: 16 * x),
                                       png(16, 8, 4, 8, lambda x, y: 200),
                                       png(16, 8, 6, 16, lambda x, y: 8 * y),
                                       png(16, 8, 0, 16, lambda x, y: x)]),
        "png-huge": b"\1" + sequence([square, bytes(wide)]),
        "jpeg-sequence": b"\1" + sequence(frames),
        "ppm-sequence": b"\1" + sequence([b"P6\n# lit\n4 2\n255\n" + bytes([255] * 12 + [0] * 12),
                                          b"P5 3 3 65535\n" + bytes(18),
                                          b"P2\n2 1\n255\n0 255\n"]),
    }


def main():
    folder = sys.argv[1]
    targets = {"frame_step": frame_step_seeds(), "mapping_overlay": mapping_overlay_seeds(),
               "calibrate": calibrate_seeds(), "clip_input": clip_input_seeds()}
    for target, seeds in targets.items():
        os.makedirs(os.path.join(folder, target), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, target, name), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
