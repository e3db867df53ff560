#!/usr/bin/env bash
# Compares model loading with admesh: the project's reader (tools/load-model) and `admesh -e`
# (which also shares vertices and checks the mesh) load the same file in turn, three times each,
# and the median ratios of wall time and peak memory (/usr/bin/time) are printed. A ratio of 1.0
# or less means the project loads as fast and as lean as admesh.
#
# Usage: bench/compare-load.sh [--install] [BUILD_DIR] [BINARY.stl ASCII.stl]
#   --install   installs the Debian package admesh (and time) with apt-get when missing
#   BUILD_DIR   the build tree holding bin/kestrune-load-model (default: build)
#   the files   default: generated, a binary STL of 564,000 facets (three copies of a closed
#               188,000-facet torus knot) and an ASCII STL of 70,000 facets
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --install ]]; then
  shift
  if ! command -v admesh >/dev/null || [[ ! -x /usr/bin/time ]]; then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo=sudo
    $sudo apt-get install -y admesh time
  fi
fi
build=${1:-build}
loader=$build/bin/kestrune-load-model
if ! command -v admesh >/dev/null || [[ ! -x /usr/bin/time ]]; then
  echo "admesh or /usr/bin/time is missing: run $0 --install, or apt-get install admesh time" >&2
  exit 1
fi
if [[ ! -x $loader ]]; then
  echo "$loader is missing: cmake --build $build --target kestrune-load-model" >&2
  exit 1
fi

work=$(mktemp -d /tmp/kestrune-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
if [[ $# -ge 3 ]]; then
  binary=$2
  ascii=$3
else
  binary=$work/binary.stl
  ascii=$work/ascii.stl
  python3 - "$binary" "$ascii" <<'PY'
import math, struct, sys
from array import array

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
            yield (a, b, c)
            yield (a, c, d)

def write_binary(path, facets):
    data = array('f')
    out = bytearray()
    facets = list(facets)
    with open(path, 'wb') as f:
        f.write(b'generated torus knots'.ljust(80, b'\0'))
        f.write(struct.pack('<I', len(facets)))
        rec = struct.Struct('<12fH')
        for t in facets:
            out += rec.pack(0.0, 0.0, 0.0, *t[0], *t[1], *t[2], 0)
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

write_binary(sys.argv[1], (t for dx in (0, 150, 300) for t in knot(940, 100, dx)))
write_ascii(sys.argv[2], knot(350, 100, 0))
PY
fi

# Median of three runs of a command: "seconds peak_kB".
measure() {
  local runs=()
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    runs+=("$(cat "$work/time")")
  done
  printf '%s\n' "${runs[@]}" | sort -n -k1,1 | sed -n 2p | cut -d' ' -f1
  printf '%s\n' "${runs[@]}" | sort -n -k2,2 | sed -n 2p | cut -d' ' -f2
}

printf '%-8s %12s %12s %10s %12s %12s %10s\n' form ours_s admesh_s time_x ours_MB admesh_MB mem_x
for form in binary ascii; do
  file=${!form}
  "$loader" "$file" >/dev/null || { echo "$file: the project's reader refused it" >&2; exit 1; }
  admesh -e "$file" >/dev/null 2>&1 || { echo "$file: admesh refused it" >&2; exit 1; }
  mapfile -t ours < <(measure "$loader" "$file")
  mapfile -t theirs < <(measure admesh -e "$file")
  awk -v f="$form" -v ot="${ours[0]}" -v at="${theirs[0]}" -v om="${ours[1]}" -v am="${theirs[1]}" \
    'BEGIN { printf "%-8s %12.3f %12.3f %10.2f %12.1f %12.1f %10.2f\n", f, ot, at, ot / at, om / 1024, am / 1024, om / am }'
done
