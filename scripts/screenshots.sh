#!/usr/bin/env bash
# Takes the page's pictures for the documents: runs the browser tests that take them (each from its
# own running `ddhost web` against the simulated device) and copies the chosen ones into
# docs/screenshots/. Needs a build (build/) with chromium, chromium-driver and python3-selenium.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target ddhost
ctest --test-dir build -L browser --output-on-failure \
      -R 'first_screen|loop_test_through|status_button|receives_points|print_view_starts|offline_configuration_is_compared'
mkdir -p docs/screenshots
for name in first_screen method_dialog status_display trend print_view offline_restore_plan; do
    cp "build/screenshots/$name.png" "docs/screenshots/$name.png"
done
echo "docs/screenshots: $(ls docs/screenshots | tr '\n' ' ')"
