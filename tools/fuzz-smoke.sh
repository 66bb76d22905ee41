#!/usr/bin/env bash
# The bounded fuzz run of CI: builds the fuzz targets with clang and runs each
# one for about a minute on its seed corpus, the four side by side. Exits
# non-zero on any crash, sanitizer report, leak, timeout or out-of-memory (the
# input is kept in the run's directory, printed at the end).
#
# environment: FUZZ_BUILD (clang build tree, default build-fuzz),
#              FUZZ_SMOKE_SECONDS (per target, default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
# The fuzz build lets UndefinedBehaviorSanitizer recover; a report must end the run like a crash.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
root=$(pwd)
build=${FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
seconds=${FUZZ_SMOKE_SECONDS:-60}
targets=(fuzz_commands fuzz_workers fuzz_vi fuzz_trace)

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DQUARNEL_FUZZ=ON -DQUARNEL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
fi
mkdir -p "$build"
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
flock "$build/.fuzz-build.lock" cmake --build "$build" -j"$jobs" --target "${targets[@]}" > /dev/null

run=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-fuzz-smoke.XXXXXX")
declare -A pids
for t in "${targets[@]}"; do
  mkdir -p "$run/$t/corpus" "$run/$t/artifacts"
  flags=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1
         -entropic_scale_per_exec_time=1 -artifact_prefix="$run/$t/artifacts/")
  case $t in
    fuzz_commands | fuzz_workers) flags+=(-dict="$root/tests/fuzz/commands.dict") ;;
    fuzz_trace) flags+=(-dict="$root/tests/fuzz/trace.dict") ;;
  esac
  dirs=(corpus)
  seeds=$root/tests/fuzz/corpus/${t/fuzz_workers/fuzz_commands}
  [ -d "$seeds" ] && dirs+=("$seeds")
  found=$root/tests/fuzz/found/${t/fuzz_workers/fuzz_commands}
  [ -d "$found" ] && dirs+=("$found")
  (cd "$run/$t" && exec "$build/$t" "${flags[@]}" "${dirs[@]}" > log 2>&1) &
  pids[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
  status=0
  wait "${pids[$t]}" || status=$?
  log=$run/$t/log
  execs=$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}' | tail -1)
  line=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [^ ]+' || true)
  found=$(ls "$run/$t/artifacts" | grep -cE '^(crash|leak|timeout|oom)-' || true)
  printf '%-14s executions %-8s %s\n' "$t" "${execs:-?}" "$line"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "$t FAILED (exit status $status); its log: $log" >&2
    grep -E 'ERROR: |SUMMARY: |runtime error' "$log" | head -5 >&2 || true
    ls "$run/$t/artifacts" | sed "s|^|  $run/$t/artifacts/|" >&2
  fi
done

if [ "$failed" -ne 0 ]; then
  exit 1
fi
rm -rf "$run"
echo "fuzz smoke run clean"
