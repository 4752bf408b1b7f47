#!/usr/bin/env python3
"""Runs a first run's command (scripts/try by default settings) in an empty directory and
checks what a new user gets: korvane-capture's lines (every stage complete, more than 90 %
valid points, the sensor's rate within 2 %, nothing lost) and its files, read here without the
SDK: the 16-bit PGM height map and the ".asc" point cloud, against the default emulated scene
(a plane at -15 mm with an 18 mm box and a ramp up to 30 mm, 1000 profiles a second).

    check_first_run.py COMMAND [ARG...]
"""
import os
import re
import subprocess
import sys
import tempfile

PLANE, BOX, RAMP = -15.0, 18.0, 30.0
RATE = 1000.0


def fail(why, output=""):
    print("check_first_run: " + why)
    sys.exit(1)


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, comments, at = [], [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            end = data.index(b"\n", at)
            comments.append(data[at + 1:end].decode())
            at = end + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end].decode())
        at = end
    at += 1  # the one blank after the maximum
    if fields[0] != "P5" or fields[3] != "65535":
        fail("height map is no 16-bit binary PGM: %s" % fields)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at:]
    if len(pixels) != 2 * width * height:
        fail("height map of %d x %d holds %d bytes" % (width, height, len(pixels)))
    values = [(pixels[i] << 8) | pixels[i + 1] for i in range(0, len(pixels), 2)]
    return width, height, values, " ".join(comments)


def main():
    command = sys.argv[1:]
    if not command:
        fail("usage: check_first_run.py COMMAND [ARG...]")
    work = tempfile.mkdtemp(prefix="korvane-first-run-")
    run = subprocess.run(command, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         timeout=300)
    out = run.stdout.decode(errors="replace")
    print(out, end="")
    if run.returncode != 0:
        fail("the command exited %d" % run.returncode)

    for stage in ("profiles", "height map", "point clouds"):
        m = re.search(r"^%s: (\d+) of (\d+) profiles.*, (\d+) lost$" % stage, out, re.M)
        if not m or m.group(1) != m.group(2) or m.group(3) != "0":
            fail("%s: not every profile arrived, or some were lost" % stage, out)
        m = re.search(r"^%s: ([0-9.]+) %% valid points, heights ([-0-9.]+) to ([-0-9.]+) mm$"
                      % stage, out, re.M)
        if not m or float(m.group(1)) <= 90.0:
            fail("%s: 90 %% valid points or more expected" % stage, out)
        low, high = float(m.group(2)), float(m.group(3))
        if abs(low - PLANE) > 0.1 or high > PLANE + RAMP + 0.1 or high < PLANE + BOX:
            fail("%s: heights %g to %g mm are not the scene's" % (stage, low, high), out)
    m = re.search(r"^profiles: .*, ([0-9]+) profiles/s by the sensor's clock", out, re.M)
    if not m:
        fail("no rate by the sensor's clock", out)
    # A host too slow for the stream (a sanitizer's build on a loaded machine) fills the sensor's
    # ring, which then holds the acquisition back: the run says so, and its rate is the host's.
    if "Memory overflow on Sensor" not in out and abs(float(m.group(1)) - RATE) > 0.02 * RATE:
        fail("the rate by the sensor's clock is not within 2 % of 1000/s", out)
    if not re.search(r"^library loss messages: 0,", out, re.M):
        fail("the library reported losses", out)

    path = os.path.join(work, "korvane-height-map.pgm")
    if "wrote korvane-height-map.pgm" not in out or not os.path.exists(path):
        fail("no height map written", out)
    width, height, values, comment = read_pgm(path)
    m = re.search(r"mm = \(value - 32766\.5\) \* ([0-9.eE+-]+)", comment)
    if not m or height != 1000 or width < 1000:
        fail("height map %d x %d (%s)" % (width, height, comment))
    resolution = float(m.group(1))
    heights = [(v - 32766.5) * resolution for v in values if v != 0]
    if len(heights) < 0.9 * len(values):
        fail("height map: %d of %d pixels hold a height" % (len(heights), len(values)))
    near = lambda level: sum(1 for h in heights if abs(h - level) < 0.1)
    if near(PLANE) < 0.5 * len(heights) or near(PLANE + BOX) < 0.05 * len(heights):
        fail("height map: the plane and the box are not where the scene has them")
    if min(heights) < PLANE - 0.1 or max(heights) > PLANE + RAMP + 0.1:
        fail("height map: heights %g to %g mm" % (min(heights), max(heights)))

    path = os.path.join(work, "korvane-point-cloud.asc")
    if "wrote korvane-point-cloud.asc" not in out or not os.path.exists(path):
        fail("no point cloud written", out)
    points = []
    with open(path) as f:
        for line in f:
            x, y, z = (float(v) for v in line.split())
            points.append((x, y, z))
    if len(points) < 100000:
        fail("point cloud of %d points" % len(points))
    zs = [p[2] for p in points]
    if min(zs) < PLANE - 0.1 or max(zs) > PLANE + RAMP + 0.1 or max(zs) - min(zs) < 10.0:
        fail("point cloud: heights %g to %g mm" % (min(zs), max(zs)))
    ys = [p[1] for p in points]
    if min(ys) > -40.0 or max(ys) < 40.0:
        fail("point cloud: lateral %g to %g mm, not the field of view" % (min(ys), max(ys)))
    print("check_first_run: %d x %d height map, %d points, as the scene has them"
          % (width, height, len(points)))


main()
