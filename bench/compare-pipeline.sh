#!/usr/bin/env bash
# Compares the whole slicing way (read, slice, compile: bench_SlicingPrintJob) with CuraEngine and
# PrusaSlicer on the same files and the same settings: 0.2 mm layers, 2 shells, 20 % fill, no
# supports, no raft (--main-settings: supports and raft on, as the main program slices). Each
# program runs in turn on a file, the engine first, and this is repeated (--runs, default 3);
# the medians of wall time and peak resident memory (/usr/bin/time) and the ratios engine / peer
# are printed with the load average before each mesh. A ratio below 1.0 means the engine is the
# faster or leaner one. On a shared machine, compare the ratios of one run, not the seconds.
#
# Usage: bench/compare-pipeline.sh [--install] [--main-settings] [--threads N] [--runs N]
#                                  [--peers "cura prusa"] [BUILD_DIR] [MESH.stl ...]
#   --install        installs the Debian packages cura-engine, cura (CuraEngine's printer
#                    definitions), prusa-slicer and time with apt-get when missing
#   --threads N      threads of the engine and of CuraEngine (default 8); PrusaSlicer takes what
#                    its thread pool finds
#   --peers LIST     the peers to run (default both); a peer left out shows as 0
#   BUILD_DIR        the build tree holding bin/bench_SlicingPrintJob (default: build)
#   the meshes       default: generated (bench/test-meshes.py): a closed 188,000-facet torus knot,
#                    three of them (564,000 facets), and an open 116,000-facet scan-like surface
set -euo pipefail
cd "$(dirname "$0")/.."

install=0
main=0
threads=8
runs=3
peers="cura prusa"
while [[ $# -gt 0 ]]; do
  case $1 in
    --install) install=1 ;;
    --main-settings) main=1 ;;
    --threads) threads=$2; shift ;;
    --runs) runs=$2; shift ;;
    --peers) peers=$2; shift ;;
    *) break ;;
  esac
  shift
done
definitions=/usr/share/cura/resources/definitions
have_peers() {
  command -v CuraEngine >/dev/null && command -v prusa-slicer >/dev/null && [[ -x /usr/bin/time ]] &&
    [[ -f $definitions/fdmprinter.def.json ]]
}
if [[ $install -eq 1 ]] && ! have_peers; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get install -y --no-install-recommends cura-engine cura prusa-slicer time
fi
if ! have_peers; then
  echo "CuraEngine, its definitions (package cura), prusa-slicer or /usr/bin/time is missing: run $0 --install" >&2
  exit 1
fi
build=${1:-build}
[[ $# -gt 0 ]] && shift
engine=$build/bin/bench_SlicingPrintJob
if [[ ! -x $engine ]]; then
  echo "$engine is missing: cmake --build $build --target bench_SlicingPrintJob" >&2
  exit 1
fi

work=$(mktemp -d /tmp/kestrune-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
meshes=("$@")
if [[ ${#meshes[@]} -eq 0 ]]; then
  for kind in knot knot3 scan; do
    python3 bench/test-meshes.py "$kind" "$work/$kind.stl"
    meshes+=("$work/$kind.stl")
  done
fi

flag=$([[ $main -eq 1 ]] && echo 1 || echo 0)
cura_extra=(-s support_enable=false -s adhesion_type=none)
prusa_extra=()
if [[ $main -eq 1 ]]; then
  cura_extra=(-s support_enable=true -s adhesion_type=raft)
  prusa_extra=(--support-material --raft-layers 4)
fi
# The command of a program on a mesh, into cmd.
command_of() {
  case $1 in
    engine) cmd=("$engine" "$2" --thickness 0.2 --shells 2 --supports "$flag" --raft "$flag" --threads "$threads") ;;
    cura) cmd=(env "CURA_ENGINE_SEARCH_PATH=$definitions:${definitions%/definitions}/extruders"
                "OMP_NUM_THREADS=$threads" CuraEngine slice -j "$definitions/fdmprinter.def.json"
                -s machine_width=500 -s machine_depth=500 -s machine_height=300 -s center_object=true
                -s layer_height=0.2 -s layer_height_0=0.2 -s wall_line_count=2 -s infill_sparse_density=20
                "${cura_extra[@]}" -e0 -l "$2" -o "$work/cura.gcode") ;;
    prusa) cmd=(prusa-slicer --export-gcode --loglevel 0 --layer-height 0.2 --first-layer-height 0.2
                 --perimeters 2 --fill-density 20% --skirts 0 --bed-shape 0x0,500x0,500x500,0x500
                 --center 250,250 "${prusa_extra[@]}" --output "$work/prusa.gcode" "$2") ;;
  esac
}

# Median of the runs' "seconds peak_kB" lines in a file: "seconds kB".
median() {
  local s m
  s=$(cut -d' ' -f1 "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  m=$(cut -d' ' -f2 "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "$s $m"
}

printf '%-10s %7s %7s %7s %7s %8s %8s %8s %8s %8s %6s %6s  %s\n' mesh ours_s cura_s prusa_s \
  t/cura t/prusa ours_MB cura_MB prusa_MB m/cura m/prusa ok load
for mesh in "${meshes[@]}"; do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  rm -f "$work"/*.times
  echo "0 0" >"$work/cura.times"
  echo "0 0" >"$work/prusa.times"
  for peer in $peers; do
    : >"$work/$peer.times"
  done
  ok=yes
  for _ in $(seq "$runs"); do
    for peer in engine $peers; do
      command_of "$peer" "$mesh"
      if ! /usr/bin/time -f "%e %M" -o "$work/time" "${cmd[@]}" >"$work/$peer.log" 2>&1; then
        echo "$(basename "$mesh"): $peer failed, see its output:" >&2
        tail -5 "$work/$peer.log" >&2
        ok=no
      fi
      cat "$work/time" >>"$work/$peer.times"
    done
  done
  read -r es em < <(median "$work/engine.times")
  read -r cs cm < <(median "$work/cura.times")
  read -r ps pm < <(median "$work/prusa.times")
  awk -v n="$(basename "$mesh" .stl)" -v es="$es" -v cs="$cs" -v ps="$ps" -v em="$em" -v cm="$cm" \
    -v pm="$pm" -v ok="$ok" -v load="$load" 'BEGIN {
      printf "%-10s %7.2f %7.2f %7.2f %7.2f %8.2f %8.1f %8.1f %8.1f %8.2f %6.2f %6s  %s\n", n, es, cs, ps,
        cs ? es / cs : 0, ps ? es / ps : 0, em / 1024, cm / 1024, pm / 1024, cm ? em / cm : 0, pm ? em / pm : 0,
        ok, load }'
done
