#!/usr/bin/env python3
"""Machine time of a program of feed lines, from a model of its own.

The model knows what the machine knows: every axis's acceleration, top
speed, step length and start/stop speed; the corner rule (a joint no faster
than every axis can take the change of direction in one step's length at
its acceleration); the feeds (a joint no faster than either element's
feed); trapezoid ramps at the path acceleration no axis exceeds. With
--window N the end of each element is planned over the N elements after it
(the last of them stopping at its end); without it the whole program is one
queue (unlimited look-ahead). It reads only G90/G91, G0, G1, X/Y/Z and F in
inches per second: enough for CAM rasters and chorded circles.

    lookahead_model.py --generate DIR     writes raster.nc, circles.nc, surfacing.nc
    lookahead_model.py FILE [--window N]  prints the machine time, s
"""
import argparse
import math
import os
import re

# the factory machine: X, Y, Z
ACCEL = (100.0, 100.0, 100.0)      # unit/s^2
TOP = (3.0, 3.0, 1.0)              # unit/s
PER_STEP = (0.01, 0.01, 0.006)     # unit
MIN_SPEED = tuple(math.sqrt(a * s) for a, s in zip(ACCEL, PER_STEP))


def elements(path):
    pos = [0.0, 0.0, 0.0]
    absolute, feed, rapid = True, 0.0, False
    for line in open(path):
        line = line.split('(')[0].upper()
        words = re.findall(r'([A-Z])\s*([-+]?[0-9.]+)', line)
        target = list(pos)
        moved = False
        for letter, value in words:
            v = float(value)
            if letter == 'G' and v in (90, 91):
                absolute = v == 90
            elif letter == 'G' and v in (0, 1):
                rapid = v == 0
            elif letter == 'F':
                feed = v
            elif letter in 'XYZ':
                i = 'XYZ'.index(letter)
                target[i] = v if absolute else pos[i] + v
                moved = True
        if moved:
            d = [t - p for t, p in zip(target, pos)]
            if math.sqrt(sum(x * x for x in d)) > 0:
                yield d, (None if rapid else feed)
            pos = target


def element_limits(d, feed):
    length = math.sqrt(sum(x * x for x in d))
    u = [x / length for x in d]
    used = [i for i in range(3) if u[i] != 0]
    accel = min(ACCEL[i] / abs(u[i]) for i in used)
    top = min(TOP[i] / abs(u[i]) for i in used)
    vmin = min(MIN_SPEED[i] / abs(u[i]) for i in used)
    speed = top if feed is None else min(top, feed)
    return length, u, accel, speed, vmin


def corner_cap_sq(a, b):
    """Highest speed^2 at the joint from element a into element b."""
    (la, ua, _, sa, _), (lb, ub, _, sb, _) = a, b
    cap = min(sa, sb) ** 2
    for i in range(3):
        den = (abs(ub[i]) + abs(ua[i])) * abs(ub[i] - ua[i])
        if den > 1e-8:
            cap = min(cap, ACCEL[i] * PER_STEP[i] / den)
    return cap


def segment_time(length, accel, top, v0, v1):
    peak = min(top, math.sqrt((2 * accel * length + v0 * v0 + v1 * v1) / 2))
    peak = max(peak, v0, v1)
    ramps = (peak * peak - v0 * v0 + peak * peak - v1 * v1) / (2 * accel)
    cruise = max(length - ramps, 0)
    return (peak - v0) / accel + (peak - v1) / accel + cruise / peak


def machine_time(path, window):
    el = [element_limits(d, f) for d, f in elements(path)]
    n = len(el)
    caps = [corner_cap_sq(el[k], el[k + 1]) for k in range(n - 1)] + [0.0]
    # entry[k]: highest speed^2 at the start of element k with a stop at
    # the end of the queue; without a window one backward pass does all
    if window is None:
        entry = [0.0] * n
        following = 0.0
        for k in range(n - 1, -1, -1):
            length, _, accel, _, vmin = el[k]
            exit_sq = vmin * vmin if k == n - 1 else min(caps[k], following)
            following = entry[k] = exit_sq + 2 * accel * length
        end_limit = [min(caps[k], entry[k + 1]) if k + 1 < n else 0.0 for k in range(n)]
    else:
        end_limit = []
        for k in range(n):
            last = min(n - 1, k + window)
            if last == k:
                end_limit.append(0.0)
                continue
            length, _, accel, _, vmin = el[last]
            following = vmin * vmin + 2 * accel * length
            for j in range(last - 1, k, -1):
                length, _, accel, _, _ = el[j]
                following = min(caps[j], following) + 2 * accel * length
            end_limit.append(min(caps[k], following))
    total, v = 0.0, 0.0
    for k, (length, _, accel, top, vmin) in enumerate(el):
        v0 = max(v, 0.0)
        reachable = math.sqrt(v0 * v0 + 2 * accel * length)
        v1 = min(math.sqrt(end_limit[k]), reachable, top)
        total += segment_time(length, accel, top, max(v0, 0), v1)
        v = v1
    return total


def generate(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'raster.nc'), 'w') as f:
        f.write('G90 G64 G1 F3\n')
        for row in range(20):
            y = row * 0.02
            f.write('G1 Y%.4f\n' % y)
            for i in range(401):
                x = (i if row % 2 == 0 else 400 - i) * 0.005
                z = -0.05 - 0.03 * math.sin(x * 3.1) * math.cos(y * 2.3)
                f.write('X%.4f Y%.4f Z%.4f\n' % (x, y, z))
        f.write('M30\n')
    with open(os.path.join(folder, 'circles.nc'), 'w') as f:
        f.write('G90 G64 G1 F3\n')
        radius = 0.5
        chords = int(round(2 * math.pi * radius / 0.005))
        for turn in range(5):
            for i in range(chords + 1):
                a = 2 * math.pi * i / chords
                f.write('X%.4f Y%.4f\n' % (radius * math.cos(a), radius * math.sin(a)))
        f.write('M30\n')
    with open(os.path.join(folder, 'surfacing.nc'), 'w') as f:
        f.write('G90 G64 G1 F3\n')
        lines, row = 0, 0
        while lines < 100000:
            y = row * 0.01
            for i in range(400):
                x = (i if row % 2 == 0 else 399 - i) * 0.005
                z = -0.05 - 0.02 * math.sin(x * 2.7 + y) * math.cos(y * 1.9)
                f.write('X%.4f Y%.4f Z%.4f\n' % (x, y, z))
                lines += 1
            row += 1
        f.write('M30\n')


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('file', nargs='?')
    p.add_argument('--window', type=int, help='elements planned over; none = unlimited')
    p.add_argument('--generate', metavar='DIR')
    a = p.parse_args()
    if a.generate:
        generate(a.generate)
    if a.file:
        print('%.2f' % machine_time(a.file, a.window))


if __name__ == '__main__':
    main()
