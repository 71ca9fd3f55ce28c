#!/usr/bin/env bash
# The soak run: the demo game headless for FRAMES frame steps (default 100000) with its
# input timeline repeated over the whole run, in a Release build. It passes when
#   - both runs end with exit status 0 and report no error, and
#   - the peak resident size of the long run is within TOLERANCE percent (default 5) of a
#     run of a tenth of the frames: memory that grows with the frame count shows up as a
#     larger peak.
# It takes several minutes, so it is not part of scripts/test.sh.
#
#   scripts/soak.sh [FRAMES] [TOLERANCE]
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-100000}"
tolerance="${2:-5}"
short=$((frames / 10))
build=build-soak
engine="$PWD/$build/bin/engine"

./scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTR_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel --target engine trcom demo-art demo-sounds-files

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r examples/demo "$work/demo"
rm -rf "$work/demo/trbin"
"$build/bin/trcom" "$work/demo"

# The demo's own timeline (examples/demo/headless-input.txt) shifted by one period at a
# time until the run ends. Key presses and releases come in pairs, so no key is left down
# between repetitions.
period=$(awk '!/^#/ && NF { if ($1 > m) m = $1 } END { print m + 30 }' examples/demo/headless-input.txt)
awk -v period="$period" -v frames="$frames" '
  !/^#/ && NF { line[n++] = $0 }
  END {
    for (base = 0; base < frames; base += period)
      for (i = 0; i < n; i++) { split(line[i], f, " "); rest = substr(line[i], length(f[1]) + 2); print f[1] + base, rest }
  }' examples/demo/headless-input.txt > "$work/input.txt"

# Runs the demo for $1 frames; prints the peak resident size in KiB.
run() {
  local log="$work/run-$1.log" status=0
  ( cd "$work/demo" && TR_QUIET=1 /usr/bin/time -f "%M" -o "$work/rss-$1" \
      "$engine" --headless --no-pacing --no-audio-device --frames "$1" \
      --game . --input "$work/input.txt" ) >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || grep -q "error" "$log"; then
    echo "soak: the run of $1 frames failed (exit status $status):" >&2
    tail -20 "$log" >&2
    exit 1
  fi
  cat "$work/rss-$1"
}

echo "soak: $short frames..."
rss_short=$(run "$short")
echo "soak: $frames frames..."
rss_long=$(run "$frames")
growth=$(awk -v a="$rss_short" -v b="$rss_long" 'BEGIN { printf "%.1f", (b - a) * 100 / a }')
echo "soak: peak resident size ${rss_short} KiB after $short frames, ${rss_long} KiB after $frames frames (${growth}%)"
if awk -v g="$growth" -v t="$tolerance" 'BEGIN { exit !(g > t) }'; then
  echo "soak: memory grows with the frame count (more than ${tolerance}%)" >&2
  exit 1
fi
echo "soak: passed"
