#!/usr/bin/env bash
# Memory of the running program with its web processes, after its page has loaded: the sum of the
# resident set (RSS) and of the proportional set (PSS, each shared page split between the
# processes that map it) over the program and every process it started, from
# /proc/<pid>/smaps_rollup. Each size runs on an Xvfb screen of its own, three times; the medians
# are printed. RSS counts a shared library once per process that maps it (WebKit, Mesa), PSS once.
#
# Usage: bench/program-memory.sh [BUILD_DIR] [WIDTHxHEIGHT ...]
#   BUILD_DIR   the build tree holding bin/Kestrune (default: build)
#   sizes       default: 1600x1000 1920x1080
# Needs Xvfb (scripts/install-deps installs it). The program runs with folders of its own under a
# temporary folder, so the user's settings are neither read nor changed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(1600x1000 1920x1080)
program=$(realpath "$build/bin/Kestrune")
if [[ ! -x $program ]]; then
  echo "$program is missing: cmake --build $build --target Kestrune" >&2
  exit 1
fi
# Seconds from the start until the page has loaded and settled (the splash, the page, its first
# status queries).
settle=${SETTLE_SECONDS:-20}

# The process and its descendants, one pid a line.
descendants() {
  echo "$1"
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    descendants "$child"
  done
}

# One run: prints "RSS_kB PSS_kB PROCESSES".
measure() {
  local width=$1 height=$2 root xvfb display program_pid rss=0 pss=0 count=0 pid
  root=$(mktemp -d)
  mkdir -p "$root"/{data,runtime,config,cache}
  chmod 700 "$root/runtime"
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 10 display <&"$fd"
  exec {fd}<&-
  env -i PATH="$PATH" DISPLAY=":$display" HOME="$root" XDG_DATA_HOME="$root/data" \
    XDG_RUNTIME_DIR="$root/runtime" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" \
    NO_AT_BRIDGE=1 "$program" >/dev/null 2>&1 &
  program_pid=$!
  sleep "$settle"
  for pid in $(descendants "$program_pid"); do
    read -r r p < <(awk '/^Rss:/{r=$2} /^Pss:/{p=$2} END{print r, p}' /proc/"$pid"/smaps_rollup)
    rss=$((rss + r))
    pss=$((pss + p))
    count=$((count + 1))
  done
  kill -TERM "$program_pid"
  wait "$program_pid" || true
  kill -TERM "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$root"
  echo "$rss $pss $count"
}

median() { sort -n | sed -n 2p; }

printf '%-10s %10s %10s %10s\n' size RSS_MB PSS_MB processes
for size in "${sizes[@]}"; do
  runs=()
  for _ in 1 2 3; do
    runs+=("$(measure "${size%x*}" "${size#*x}")")
  done
  rss=$(printf '%s\n' "${runs[@]}" | awk '{print $1}' | median)
  pss=$(printf '%s\n' "${runs[@]}" | awk '{print $2}' | median)
  procs=$(printf '%s\n' "${runs[@]}" | awk '{print $3}' | median)
  printf '%-10s %10d %10d %10d\n' "$size" $((rss / 1024)) $((pss / 1024)) "$procs"
done
