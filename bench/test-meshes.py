#!/usr/bin/env python3
"""Generated STL meshes for the comparison scripts, the same on every machine.

Usage: test-meshes.py KIND FILE, where KIND is one of
  knot        a closed tube of 188,000 facets around a (2,3) torus knot, 60 mm high (binary)
  knot3       three such knots side by side, 564,000 facets (binary)
  knot-ascii  a knot of 70,000 facets (ASCII)
  scan        an open, bumpy head-sized surface of about 116,000 facets, 83 mm high, with small
              holes as a scanner leaves them: about 3 % of its edges are open (binary)
"""
import math
import random
import struct
import sys


def knot(n_around, n_tube, dx):
    # A closed tube of 2 * n_around * n_tube facets around a (2,3) torus knot, shifted by dx.
    def centre(t):
        r = 40 + 15 * math.cos(3 * t)
        return (dx + r * math.cos(2 * t), r * math.sin(2 * t), 30 + 15 * math.sin(3 * t))
    pts = []
    for i in range(n_around):
        t = 2 * math.pi * i / n_around
        c = centre(t)
        d = centre(t + 1e-4)
        tx, ty, tz = d[0] - c[0], d[1] - c[1], d[2] - c[2]
        l = math.sqrt(tx * tx + ty * ty + tz * tz)
        tx, ty, tz = tx / l, ty / l, tz / l
        ux, uy, uz = -ty, tx, 0.0
        l = math.sqrt(ux * ux + uy * uy) or 1.0
        ux, uy = ux / l, uy / l
        vx, vy, vz = ty * uz - tz * uy, tz * ux - tx * uz, tx * uy - ty * ux
        row = []
        for j in range(n_tube):
            a = 2 * math.pi * j / n_tube
            ca, sa = 6 * math.cos(a), 6 * math.sin(a)
            row.append(tuple(float(struct.unpack('f', struct.pack('f', v))[0]) for v in
                             (c[0] + ca * ux + sa * vx, c[1] + ca * uy + sa * vy, c[2] + ca * uz + sa * vz)))
        pts.append(row)
    for i in range(n_around):
        for j in range(n_tube):
            a, b = pts[i][j], pts[(i + 1) % n_around][j]
            c, d = pts[(i + 1) % n_around][(j + 1) % n_tube], pts[i][(j + 1) % n_tube]
            # Counter-clockwise seen from outside the tube, as the slicer's outlines need.
            yield (a, c, b)
            yield (a, d, c)


def scan(n_lat, n_lon, seed):
    # A closed bumpy ellipsoid (32 x 38 x 41.5 mm half-axes) with patches of 1, 2 or 4 facets
    # dropped until about 5 % of the facets are gone. The rows run from the top pole down, so
    # every facet is counter-clockwise seen from outside, as the slicer's robust outline needs:
    # an inside-out surface reads as empty there.
    rnd = random.Random(seed)

    def radius(th, ph):
        return (1 + 0.08 * math.sin(5 * ph) * math.sin(3 * th) + 0.05 * math.cos(9 * th + 2 * ph)
                + 0.004 * (rnd.random() - 0.5))
    rows = []
    for i in range(1, n_lat):
        th = math.pi * i / n_lat
        row = []
        for j in range(n_lon):
            ph = 2 * math.pi * j / n_lon
            r = radius(th, ph)
            row.append((32 * r * math.sin(th) * math.cos(ph), 38 * r * math.sin(th) * math.sin(ph),
                        41.5 + 41.5 * r * math.cos(th)))
        rows.append(row)
    top, bottom = (0.0, 0.0, 83.0), (0.0, 0.0, 0.0)
    facets = []
    for j in range(n_lon):
        facets.append((top, rows[0][j], rows[0][(j + 1) % n_lon]))
        facets.append((bottom, rows[-1][(j + 1) % n_lon], rows[-1][j]))
    for i in range(len(rows) - 1):
        for j in range(n_lon):
            a, b = rows[i][j], rows[i + 1][j]
            c, d = rows[i + 1][(j + 1) % n_lon], rows[i][(j + 1) % n_lon]
            facets.append((a, b, c))
            facets.append((a, c, d))
    drop = set()
    while len(drop) * 2 < 0.05 * len(facets):
        k = rnd.randrange(2 * n_lon, len(facets) - 8)
        drop.update(range(k, k + rnd.choice((1, 2, 4))))
    return [f for n, f in enumerate(facets) if n not in drop]


def write_binary(path, facets):
    rec = struct.Struct('<12fH')
    out = bytearray()
    count = 0
    for t in facets:
        out += rec.pack(0.0, 0.0, 0.0, *t[0], *t[1], *t[2], 0)
        count += 1
    with open(path, 'wb') as f:
        f.write(b'generated'.ljust(80, b'\0'))
        f.write(struct.pack('<I', count))
        f.write(out)


def write_ascii(path, facets):
    with open(path, 'w') as f:
        f.write('solid knot\n')
        for t in facets:
            f.write('  facet normal 0.000000e+00 0.000000e+00 0.000000e+00\n    outer loop\n')
            for p in t:
                f.write('      vertex %e %e %e\n' % p)
            f.write('    endloop\n  endfacet\n')
        f.write('endsolid knot\n')


KINDS = {
    'knot': lambda path: write_binary(path, knot(940, 100, 0)),
    'knot3': lambda path: write_binary(path, (t for dx in (0, 150, 300) for t in knot(940, 100, dx))),
    'knot-ascii': lambda path: write_ascii(path, knot(350, 100, 0)),
    'scan': lambda path: write_binary(path, scan(200, 300, 7)),
}

if __name__ == '__main__':
    if len(sys.argv) != 3 or sys.argv[1] not in KINDS:
        sys.exit(__doc__)
    KINDS[sys.argv[1]](sys.argv[2])
