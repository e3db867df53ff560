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
  python3 bench/test-meshes.py knot3 "$binary"
  python3 bench/test-meshes.py knot-ascii "$ascii"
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
