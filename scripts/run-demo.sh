#!/usr/bin/env bash
# Builds everything (installing what is missing), compiles the bundled demo game and runs
# it. Without a display the engine picks its headless backend by itself; the run is then
# limited to a few seconds of frames and the last frame is saved as build/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTR_TESTS=OFF >/dev/null
cmake --build build --parallel

./build/bin/trcom examples/demo
extra=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  extra=(--frames 300 --screenshot build/demo.png)
fi
exec ./build/bin/engine --game examples/demo "${extra[@]}" "$@"
