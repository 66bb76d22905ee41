#!/usr/bin/env bash
# Runs one libFuzzer target on its corpus for a while and prints the figures.
#
# usage: tools/fuzz.sh TARGET SECONDS [libFuzzer flags...]
#   TARGET   fuzz_commands, fuzz_workers, fuzz_vi or fuzz_trace
#   SECONDS  run time of each process
# environment:
#   FUZZ_JOBS   number of fuzzing processes side by side (default 1)
#   FUZZ_BUILD  the clang build tree (default build-fuzz; configured here when missing)
#
# The committed seeds in tests/fuzz/corpus/TARGET and the minimised finds of
# earlier campaigns in tests/fuzz/found/TARGET are read but never written;
# what the fuzzer finds goes to BUILD/corpus/TARGET, which later runs start
# from. Crashing inputs land in BUILD/artifacts/TARGET/, logs in BUILD/logs/.
# Every run appends its figures to BUILD/fuzz-totals.tsv. Exit status 1 when
# the run found a crash, a leak, a timeout or ran out of memory.
set -euo pipefail
cd "$(dirname "$0")/.."
# The fuzz build lets UndefinedBehaviorSanitizer recover; a report must end the run like a crash.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
root=$(pwd)

if [ $# -lt 2 ]; then
  echo "usage: tools/fuzz.sh TARGET SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
case $target in
  fuzz_commands | fuzz_workers) dict=tests/fuzz/commands.dict ;;
  fuzz_trace) dict=tests/fuzz/trace.dict ;;
  fuzz_vi) dict= ;;
  *) echo "tools/fuzz.sh: unknown target $target" >&2; exit 2 ;;
esac
jobs=${FUZZ_JOBS:-1}
build=${FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DQUARNEL_FUZZ=ON -DQUARNEL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
# One build at a time in the tree (runs of several targets may start together).
mkdir -p "$build"
flock "$build/.fuzz-build.lock" cmake --build "$build" -j8 --target "$target" > /dev/null

work=$build/corpus/$target
# fuzz_workers takes fuzz_commands' inputs.
seeds=$root/tests/fuzz/corpus/${target/fuzz_workers/fuzz_commands}
artifacts=$build/artifacts/$target
logs=$build/logs/$target-$(date +%Y%m%d-%H%M%S)
mkdir -p "$work" "$artifacts" "$logs"
before=$(ls "$artifacts" | grep -cE '^(crash|leak|timeout|oom)-' || true)

# Inputs differ a thousandfold in cost (a screen update of a whole television
# picture, a texture load of a million texels), so the scheduler weighs run time;
# a load that big takes seconds when instrumented, hence the generous timeout.
flags=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1
       -entropic_scale_per_exec_time=1 -artifact_prefix="$artifacts/")
[ -n "$dict" ] && flags+=(-dict="$root/$dict")

dirs=("$work")
[ -d "$seeds" ] && dirs+=("$seeds")
# What earlier campaigns found, merged down to the inputs that keep their coverage.
found_dir=$root/tests/fuzz/found/${target/fuzz_workers/fuzz_commands}
[ -d "$found_dir" ] && dirs+=("$found_dir")

status=0
cd "$logs"
if [ "$jobs" -gt 1 ]; then
  # Independent processes on the shared corpus, each writing fuzz-N.log here.
  # Each looks at the corpus directory for the others' finds once a minute: at
  # libFuzzer's default of every second, the stat calls over a corpus of
  # thousands of files took a third of the time of a dozen processes.
  "$build/$target" "${flags[@]}" -reload=60 -jobs="$jobs" -workers="$jobs" "$@" "${dirs[@]}" > /dev/null 2>&1 || status=$?
else
  "$build/$target" "${flags[@]}" "$@" "${dirs[@]}" > fuzz-0.log 2>&1 || status=$?
fi

# Figures: executions summed over the processes, the largest coverage reached.
execs=0; rate=0; cov=0; ft=0
for log in fuzz-*.log; do
  [ -f "$log" ] || continue
  n=$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}' | tail -1)
  if [ -z "$n" ]; then # ended without the final statistics (a crash): its last status line
    n=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  fi
  r=$(grep -E '^stat::average_exec_per_sec:' "$log" | awk '{print $2}' | tail -1)
  c=$(grep -oE 'cov: [0-9]+' "$log" | awk '{print $2}' | sort -n | tail -1)
  f=$(grep -oE 'ft: [0-9]+' "$log" | awk '{print $2}' | sort -n | tail -1)
  execs=$((execs + ${n:-0})); rate=$((rate + ${r:-0}))
  [ "${c:-0}" -gt "$cov" ] && cov=$c
  [ "${f:-0}" -gt "$ft" ] && ft=$f
done
files=$(find "${dirs[@]}" -type f | wc -l)
bytes=$(find "${dirs[@]}" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
after=$(ls "$artifacts" | grep -cE '^(crash|leak|timeout|oom)-' || true)
found=$((after - before))

echo "target:      $target"
echo "processes:   $jobs x ${seconds} s"
echo "executions:  $execs ($rate exec/s together)"
echo "coverage:    cov $cov, ft $ft"
echo "corpus:      $files files, $bytes bytes (seeds and found)"
echo "failures:    $found new in $artifacts"
echo "logs:        $logs"
# How often each fatal message was reached (the fuzz hook abandons the input instead of exiting).
cat fuzz-*.log 2>/dev/null | awk '/^fatal message reached [0-9]+ times: / {
    n = $4; text = $0; sub(/^fatal message reached [0-9]+ times: /, "", text); count[text] += n }
  END { for (t in count) printf "  fatal message reached %d times: %s\n", count[t], t }' || true
printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -Is)" "$target" "$jobs" "$seconds" "$execs" "$cov" "$ft" \
  "$files" "$found" >> "$build/fuzz-totals.tsv"

if [ "$found" -gt 0 ] || { [ "$status" -ne 0 ] && [ "$jobs" -eq 1 ]; }; then
  ls "$artifacts" | grep -E '^(crash|leak|timeout|oom)-' | tail -n "$found" | sed "s|^|  $artifacts/|"
  exit 1
fi
