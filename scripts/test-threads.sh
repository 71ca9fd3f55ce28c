#!/usr/bin/env bash
# Builds the thread tests with ThreadSanitizer in build-tsan and runs them: every test
# labelled "threads" (the main-thread queue, the error reporter from many threads, whole
# runs with the frame thread) and the render-worker tests. A data race fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DTR_TSAN=ON -DTR_SANITIZE=OFF -DTR_TESTS=ON "${launcher[@]}" >/dev/null

# The test programs that hold thread tests, and what they run: host_thread_tests starts
# the engine program (built as its dependency) and compiles its games with trcom; the
# sound engine tests run the real sound thread, and one mixer test fills from a second thread.
cmake --build build-tsan --parallel --target host_thread_tests graphics_layer_tests sound_engine_tests sound_mixer_tests

# Reports go to files as well, so that a race in an engine program that a test started
# (whose standard error the test drops) is still shown here.
logs=build-tsan/tsan-logs
rm -rf "$logs" && mkdir -p "$logs"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$PWD/$logs/race"
export TR_QUIET=1
status=0
ctest --test-dir build-tsan --output-on-failure --label-regex threads || status=1
ctest --test-dir build-tsan --output-on-failure --tests-regex '^((Workers|Compose)[./]|MixerTest[./]TheFillAndTheOwnerMayRunOnTwoThreads)' || status=1
if compgen -G "$logs/race*" >/dev/null; then
  cat "$logs"/race*
  status=1
fi
exit $status
