#!/usr/bin/env bash
# Replays every committed trace with one worker and with several, and checks
# that the RDRAM dump and every frame PNG are byte for byte the ones recorded
# in tests/exactness/manifest.sha256 (made from a one-worker replay).
#
#   bash tools/exactness.sh [--record] [BUILD_DIR]
#
# BUILD_DIR (default build, relative to the repository root) holds
# quarnel-replay. --record rewrites the manifest from the one-worker replay of
# every trace, keeping each trace's mode from the old manifest (new traces are
# "exact").
#
# Traces: samples/sample_scene.dpt, tests/fuzz/corpus/fuzz_trace/*,
# tests/fuzz/regressions/*.dpt and tests/exactness/traces/*.dpt.
#
# Manifest lines: MODE STATUS RDRAM_SHA256 FRAMES_SHA256 FRAMES TRACE
#   MODE    exact: compared with 1, 2, 3, 4 and 7 workers;
#           random: the trace draws from the random dither/noise source, whose
#           numbers each worker draws on its own lines, so only the one-worker
#           replay is compared
#   STATUS  quarnel-replay's exit status (1 for a damaged trace or a fatal error)
#   RDRAM_SHA256   of the --dump-rdram file, "-" when none was written or the replay failed
#   FRAMES_SHA256  of the "sha256  frame-NNNNN.png" list of every frame
#   FRAMES  the number of frame PNGs
#
# Prints one line for every trace and worker count that differs and exits 1 if
# any does (2 for a bad command line or a missing tool).
#
# environment: EXACTNESS_WORKERS (the several-worker counts, default "2 3 4 7";
#              empty: the one-worker replay only),
#              EXACTNESS_TIMEOUT (seconds per replay, default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
manifest=tests/exactness/manifest.sha256
several=${EXACTNESS_WORKERS-2 3 4 7}
limit=${EXACTNESS_TIMEOUT:-120}

record=0
build=build
for arg in "$@"; do
  case $arg in
    --record) record=1 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    -*) echo "exactness: unknown option $arg" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
case $build in /*) ;; *) build=$root/$build ;; esac
replay=$build/quarnel-replay
if [ ! -x "$replay" ]; then
  echo "exactness: $replay not found (build the tree first)" >&2
  exit 2
fi

traces=(samples/sample_scene.dpt)
shopt -s nullglob
traces+=(tests/fuzz/corpus/fuzz_trace/* tests/fuzz/regressions/*.dpt tests/exactness/traces/*.dpt)
shopt -u nullglob

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-exactness.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Old manifest: mode, status, dump hash, frames hash and frame count per trace.
declare -A want_mode want_line
if [ -f "$manifest" ]; then
  while read -r mode status dump frames count path; do
    case $mode in ''|'#'*) continue ;; esac
    want_mode[$path]=$mode
    want_line[$path]="$status $dump $frames $count"
  done < "$manifest"
fi

# run_one TRACE WORKERS TAG: replays into $work/TAG and prints
# "STATUS DUMP_SHA FRAMES_SHA COUNT"; the replay's messages go to $work/TAG.log.
run_one() {
  local trace=$1 workers=$2 dir=$work/$3
  mkdir -p "$dir/frames"
  local status=0
  timeout "$limit" "$replay" "$trace" --workers "$workers" --quiet --frames "$dir/frames" \
    --dump-rdram "$dir/rdram.bin" > "$dir.log" 2>&1 || status=$?
  local dump=-
  # (A failed replay may leave the dump file it made before playing: it holds nothing.)
  [ "$status" = 0 ] && [ -f "$dir/rdram.bin" ] && dump=$(sha256sum < "$dir/rdram.bin" | cut -d' ' -f1)
  local count frames
  count=$(find "$dir/frames" -maxdepth 1 -name 'frame-*.png' | wc -l)
  frames=$(cd "$dir/frames" && find . -maxdepth 1 -name 'frame-*.png' -printf '%f\n' | LC_ALL=C sort |
    { xargs -r sha256sum; } | sha256sum | cut -d' ' -f1)
  rm -rf "$dir"
  echo "$status $dump $frames $count"
}

# describe WANT GOT: names the fields that differ.
describe() {
  local -a w g
  read -r -a w <<< "$1"
  read -r -a g <<< "$2"
  local out=()
  [ "${w[0]}" = "${g[0]}" ] || out+=("status ${w[0]} -> ${g[0]}")
  [ "${w[1]}" = "${g[1]}" ] || out+=("rdram")
  [ "${w[3]}" = "${g[3]}" ] || out+=("frames ${w[3]} -> ${g[3]}")
  [ "${w[3]}" != "${g[3]}" ] || [ "${w[2]}" = "${g[2]}" ] || out+=("frame pictures")
  local IFS=,
  echo "${out[*]}"
}

start=$SECONDS
if [ "$record" = 1 ]; then
  {
    echo "# Quarnel exactness manifest: one-worker replays (tools/exactness.sh --record)."
    echo "# MODE STATUS RDRAM_SHA256 FRAMES_SHA256 FRAMES TRACE"
    i=0
    for t in "${traces[@]}"; do
      i=$((i + 1))
      got=$(run_one "$t" 1 "r$i")
      echo "${want_mode[$t]:-exact} $got $t"
    done
  } > "$work/manifest"
  mv "$work/manifest" "$manifest"
  echo "exactness: recorded ${#traces[@]} traces into $manifest ($((SECONDS - start)) s)"
  exit 0
fi

# Every trace and worker count is a job; as many run side by side as there are hardware threads.
declare -A tag_trace tag_workers
i=0
slots=$(nproc)
running=0
for t in "${traces[@]}"; do
  counts=1
  [ "${want_mode[$t]:-exact}" = random ] || counts="1 $several"
  for n in $counts; do
    i=$((i + 1))
    tag_trace[c$i]=$t
    tag_workers[c$i]=$n
    if [ "$running" -ge "$slots" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    run_one "$t" "$n" "c$i" > "$work/c$i.result" &
    running=$((running + 1))
  done
done
wait

failed=0
compared=0
for t in "${traces[@]}"; do
  if [ -z "${want_line[$t]:-}" ]; then
    echo "$t: not in $manifest (run tools/exactness.sh --record)"
    failed=$((failed + 1))
  fi
done
declare -A present
for t in "${traces[@]}"; do present[$t]=1; done
for t in "${!want_line[@]}"; do
  if [ -z "${present[$t]:-}" ]; then
    echo "$t: in $manifest but missing"
    failed=$((failed + 1))
  fi
done
for ((j = 1; j <= i; j++)); do
  t=${tag_trace[c$j]}
  n=${tag_workers[c$j]}
  [ -n "${want_line[$t]:-}" ] || continue
  compared=$((compared + 1))
  got=$(cat "$work/c$j.result")
  if [ "$got" != "${want_line[$t]}" ]; then
    msg=$(head -n 1 "$work/c$j.log")
    echo "$t: workers=$n differs: $(describe "${want_line[$t]}" "$got")${msg:+ ($msg)}"
    failed=$((failed + 1))
  fi
done

if [ "$failed" != 0 ]; then
  echo "exactness: $failed differences from $manifest in $compared replays ($((SECONDS - start)) s)"
  exit 1
fi
echo "exactness: ${#traces[@]} traces, $compared replays match $manifest ($((SECONDS - start)) s)"
