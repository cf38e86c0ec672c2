#!/usr/bin/env bash
# Builds the component and the reference host, then runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target ddhost
exec build/bin/ddhost "$@"
