#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs them.
#   scripts/fuzz.sh            short run: FUZZ_SECONDS (default 60) per fuzzer, one a core
#   scripts/fuzz.sh long [S]   long run: S seconds per fuzzer (default 3600), on all cores
# The short run (the test command's) starts from a fixed seed, FUZZ_SEED (default 1), so that it
# retraces the same inputs each time and a finding is the change's, not the dice's; the long run
# explores with a fresh seed each time. Findings of either go to fuzz/corpus/<fuzzer>/ once mended.
# Findings (crash-*, leak-*, timeout-*) land in build-fuzz/findings/<fuzzer>/; the working corpus
# grows in build-fuzz/corpus/<fuzzer>/, seeded from fuzz/corpus/<fuzzer>/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

mode=${1:-short}
case "$mode" in
  short) seconds=${FUZZ_SECONDS:-60}; jobs=1; seed=(-seed="${FUZZ_SEED:-1}") ;;
  long) seconds=${2:-3600}; jobs=${JOBS:-$(nproc)}; seed=() ;;
  *) echo "usage: scripts/fuzz.sh [short | long [SECONDS]]" >&2; exit 2 ;;
esac

# clang and its libFuzzer runtime from Debian's packages.
clang_pkgs=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${clang_pkgs[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 \
  -DDDC_SANITIZE=ON -DDDC_BUILD_FUZZ=ON -DDDC_BUILD_TESTS=OFF >/dev/null
fuzzers=(fuzz_compute fuzz_methods fuzz_values fuzz_hart fuzz_client fuzz_server fuzz_serial fuzz_web)
cmake --build build-fuzz -j "${BUILD_JOBS:-$(nproc)}" --target "${fuzzers[@]}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One fuzzer's run; its lines are printed when it ends, so that runs side by side do not mix.
run() {
  local f=$1 name=${1#fuzz_}
  local corpus=build-fuzz/corpus/$name findings=build-fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  local args=("${seed[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$findings/" "$corpus")
  # Seeds kept in the repository, where a fuzzer has any.
  if [ -d "fuzz/corpus/$name" ]; then args+=("fuzz/corpus/$name"); fi
  if [ "$jobs" -gt 1 ]; then args=(-fork="$jobs" "${args[@]}"); fi
  if ! build-fuzz/bin/"$f" "${args[@]}" >"build-fuzz/$f.log" 2>&1; then
    { echo "$f found a problem; see build-fuzz/$f.log and $findings/"; tail -n 40 "build-fuzz/$f.log"; } >&2
    return 1
  fi
  echo "== $f: done"
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "build-fuzz/$f.log" | sed 's/^/   /' || true
}

# The short run takes one core a fuzzer, as many side by side as there are cores; the long run's
# fuzzers each fork over all of them, one after another. A fuzzer's seed and time are the same
# either way.
side_by_side=1
if [ "$mode" = short ]; then side_by_side=${JOBS:-$(nproc)}; fi
status=0
running=()
for f in "${fuzzers[@]}"; do
  echo "== $f: ${seconds}s"
  run "$f" &
  running+=($!)
  if [ ${#running[@]} -ge "$side_by_side" ]; then
    wait "${running[0]}" || status=1
    running=("${running[@]:1}")
  fi
done
for p in "${running[@]}"; do wait "$p" || status=1; done
exit $status
