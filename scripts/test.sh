#!/usr/bin/env bash
# Builds and runs the whole test suite: once plain, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; the threaded tests once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage's time as it ends, and the whole at the end.
stage_name= stage_start=$SECONDS
stage() {
  if [ -n "$stage_name" ]; then
    local took=$((SECONDS - stage_start))
    echo "== stage $stage_name: $((took / 60)) min $((took % 60)) s" >&2
  fi
  stage_name=$1 stage_start=$SECONDS
}
stage dependencies
scripts/deps.sh
jobs=${JOBS:-$(nproc)}

stage plain
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

stage sanitizers
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDDC_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs")

stage threads
# The threaded parts under ThreadSanitizer: the web server and its live session, HART-IP server and
# client, the refresh engine, the store's writers (not the shell's Ctrl-C test: no threads, and its
# signal timing is not what this stage is for).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDDC_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target unit_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j "$jobs" \
  -R '^(WebServer|WebLimits|WebStore|WebLive|WebPush|HartIp|HartIpClient|HartIpServer|HartIpPeers|RefreshTest|StoreTest)\.' \
  -E '^StoreTest\.LeavingTheOfflineShellWithEditsAsks$')

stage fuzz
# Short fuzz run: FUZZ_SECONDS (default 60) per fuzzer, in its own clang build.
scripts/fuzz.sh short

stage windows
# The same sources as a Windows COM server, cross-built and run under Wine against the Linux build.
scripts/windows.sh
stage ""
echo "== all stages: $((SECONDS / 60)) min $((SECONDS % 60)) s" >&2
