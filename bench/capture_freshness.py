#!/usr/bin/env python3
"""Measures how fresh camtrack's frames are against the clocked stand-in camera, on a private Xvfb.

    bench/capture_freshness.py [--build build] [--fps 30] [--seconds 10] [--slow-flip-ms 0]
                               [--camtrack PATH]

Runs camtrack on a camera that produces frames on its own clock (STANDIN_CAMERA_FPS) and whose
scene changes every --scene-frames frames (a blob jumps between two places), and reports from the
stand-in's event log:
  - the age of each frame camtrack tracks when it dequeued it, in camera periods (median, 90th
    percentile);
  - camera-to-screen latency: from the tick that first shows a new scene to the first presentation
    (screen update or flip) after camtrack took a frame of it, in camera periods;
  - frames tracked (presented) per second;
then, in a second run, the time from SIGTERM to camtrack's exit and its status.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 320, 240


def blob_frame(cx, cy, radius=30):
    row_bytes = []
    for y in range(HEIGHT):
        row = bytearray(WIDTH * 3)
        dy = y - cy
        if abs(dy) < radius:
            half = int((radius * radius - dy * dy) ** 0.5)
            for x in range(max(0, cx - half), min(WIDTH, cx + half + 1)):
                row[3 * x:3 * x + 3] = b"\xff\xff\xff"
        row_bytes.append(bytes(row))
    return b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + b"".join(row_bytes)


def write_frames(directory, count, scene_frames):
    scenes = [blob_frame(90, 120), blob_frame(230, 120)]
    names = []
    for i in range(count):
        name = "frame_%05d.ppm" % i
        with open(os.path.join(directory, name), "wb") as f:
            f.write(scenes[(i // scene_frames) % 2])
        names.append(name)
    return [(i // scene_frames) % 2 for i in range(count)]


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "854x480x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def run_camtrack(args, frames, log, display, stop_after=None):
    standins = os.path.join(args.build, "tests", "standins")
    env = {"PATH": "/usr/bin:/bin", "DISPLAY": display, "SDL_VIDEODRIVER": "x11",
           "OPENCV_VIDEOIO_PRIORITY_GSTREAMER": "0",
           "LD_PRELOAD": os.path.join(standins, "libcamera_standin.so"),
           "STANDIN_CAMERA_FRAMES": frames, "STANDIN_CAMERA_FPS": str(args.fps),
           "STANDIN_EVENT_LOG": log, "STANDIN_SLOW_FLIP_MS": str(args.slow_flip_ms)}
    child = subprocess.Popen([args.camtrack], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    if stop_after is None:
        return child.wait(), None
    time.sleep(stop_after)
    sent = time.monotonic()
    child.send_signal(signal.SIGTERM)
    status = child.wait()
    return status, time.monotonic() - sent


def read_log(path):
    events = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            events.append((float(parts[0]), parts[1:]))
    return events


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))]


def analyse(events, scenes, period):
    # A presentation (an update, or a flip) shows the last frame dequeued
    # before it; frames dequeued in between were passed over for a newer one.
    ages, taken, flips, last = [], [], [], None
    for t, what in events:
        if what[0] == "frame":
            last = (t, int(what[2]), (t - float(what[3])) / period)
        elif what[0] in ("update", "flip") and last is not None:
            flips.append(t)
            taken.append(last[:2])
            ages.append(last[2])
            last = None
    # The clock's origin, from any frame: tick k is filled at origin + k * period.
    t0 = next(float(w[3]) - int(w[2]) * period for _, w in events if w[0] == "frame")
    latencies = []
    for k in range(1, len(scenes)):
        if scenes[k] == scenes[k - 1]:
            continue
        change = t0 + k * period
        took = next((t for t, tick in taken if tick >= k and scenes[tick] == scenes[k]), None)
        if took is None:
            continue
        shown = next((f for f in flips if f >= took), None)
        if shown is not None:
            latencies.append((shown - change) / period)
    span = flips[-1] - flips[0]
    return ages, latencies, (len(flips) - 1) / (span / 1000.0) if span > 0 else 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--camtrack", default=None)
    parser.add_argument("--fps", type=float, default=30.0)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--scene-frames", type=int, default=10)
    # A slow loop, as on an emulated board: each presentation takes this long.
    parser.add_argument("--slow-flip-ms", type=float, default=0.0)
    args = parser.parse_args()
    args.camtrack = args.camtrack or os.path.join(args.build, "src", "camtrack")
    period = 1000.0 / args.fps
    with tempfile.TemporaryDirectory() as scratch:
        frames = os.path.join(scratch, "frames")
        os.mkdir(frames)
        scenes = write_frames(frames, int(args.seconds * args.fps), args.scene_frames)
        server, display = start_xvfb()
        try:
            log = os.path.join(scratch, "events.txt")
            status, _ = run_camtrack(args, frames, log, display)
            ages, latencies, rate = analyse(read_log(log), scenes, period)
            stop_status, stop_seconds = run_camtrack(args, frames, log + ".stop", display,
                                                     stop_after=2.0)
        finally:
            server.terminate()
            server.wait()
    print("camera %.0f frames/s, presentation slowed by %.0f ms, %d scene changes, camtrack status %d"
          % (args.fps, args.slow_flip_ms, len(latencies), status))
    print("frame age at dequeue: median %.2f, 90th percentile %.2f camera periods (%d frames)"
          % (statistics.median(ages), percentile(ages, 0.9), len(ages)))
    if latencies:
        print("camera-to-screen latency: median %.2f, max %.2f camera periods"
              % (statistics.median(latencies), max(latencies)))
    print("frames tracked per second: %.1f" % rate)
    print("SIGTERM to exit: %.0f ms, status %d" % (stop_seconds * 1000, stop_status))
    return 0


if __name__ == "__main__":
    sys.exit(main())
