#!/usr/bin/env bash
# Builds everything (installing what is missing), compiles the bundled demo game and runs
# it. The build also draws the demo's pictures (tools/demo-art writes examples/demo/image/
# and examples/demo/trcfg.dat). Without a display the engine picks its headless backend by
# itself; the run is then limited to a few seconds of frames, with scripted key presses
# (examples/demo/headless-input.txt), and the last frame is saved as build/demo.png.
#
# In the demo: the story types itself in a message window (Enter or a click goes on, Ctrl
# skips), music plays and S rings a chime, F5 saves and F9 loads the character's place,
# arrow keys move the character, F switches full screen, Escape ends.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTR_TESTS=OFF >/dev/null
cmake --build build --parallel

./build/bin/trcom examples/demo
extra=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Absolute paths: the engine works in the game folder once it has started.
  extra=(--frames 300 --screenshot "$PWD/build/demo.png" --input "$PWD/examples/demo/headless-input.txt")
fi
exec ./build/bin/engine --game examples/demo "${extra[@]}" "$@"
