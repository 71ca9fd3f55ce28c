#!/usr/bin/env bash
# Builds everything (installing what is missing), compiles the bundled demo game and runs
# it. The build also draws the demo's pictures (tools/demo-art writes examples/demo/image/
# and examples/demo/trcfg.dat). Without a display the engine picks its headless backend by
# itself; the run is then limited to 600 frames of scripted input
# (examples/demo/headless-input.txt: the title's Start button, Enter, a save, the auto
# mode, a load), and the last frame is saved as build/demo.png. It also makes the demo's
# single-file form, build/demo-game.
#
# In the demo: a title screen (Start, Continue, Settings, Quit), a rule wipe to the stage,
# the story typed in Japanese and English (Enter or a click goes on, Ctrl skips, A switches
# the auto mode), a sepia flashback, music with fades, a right-click menu with a save/load
# screen (thumbnails) and a settings screen; arrow keys move the character, F switches full
# screen, Escape ends.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTR_TESTS=OFF >/dev/null
cmake --build build --parallel

./build/bin/trcom examples/demo
# The single-file form of the demo: the engine carrying a pack of the game's files
# (scripts compiled, pictures, sounds; not the settings file or the saves of earlier runs).
# Copy build/demo-game anywhere and run it.
./build/bin/trpack create --exclude 'save/*' --exclude trcfg.dat --exclude .gitignore build/demo.tpf examples/demo >/dev/null
./build/bin/trpack append build/bin/engine build/demo.tpf build/demo-game
extra=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Absolute paths: the engine works in the game folder once it has started. The frames
  # are not paced (a headless run shows nobody anything), so the run is as fast as the
  # machine and the same on every machine.
  extra=(--no-pacing --frames 600 --screenshot "$PWD/build/demo.png" --input "$PWD/examples/demo/headless-input.txt")
fi
exec ./build/bin/engine --game examples/demo "${extra[@]}" "$@"
