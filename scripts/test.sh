#!/usr/bin/env bash
# Builds the engine, its tools and the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (installing what is missing), then runs every test:
#   unit and engine tests headless, in parallel;
#   display tests (the SDL backend on a real X server) under Xvfb;
#   the ThreadSanitizer run of the thread tests, when scripts/test-threads.sh is there.
# Every test has its own time limit and private HOME and XDG folders, so parallel runs
# never meet. ccache is used when it is installed. TR_TEST_BUILD_DIR names another build
# folder than build-tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TR_TEST_BUILD_DIR:-build-tests}"

./scripts/install-deps.sh
# Which subsystem may include which: cheap, so it runs before the long build.
if [ -x scripts/check-layering.sh ]; then ./scripts/check-layering.sh; fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Paths inside the checkout are hashed relative to it, so clones share cache entries.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# -O1 with line tables only: sanitizer builds compile much faster that way and still
# give readable stack traces.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DTR_SANITIZE=ON -DTR_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TR_QUIET=1
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --label-exclude display || status=1
# The display tests fail, rather than skip, when the X server is missing. The leak check
# stays off for them: SDL's X11 and D-Bus libraries keep threads and blocks alive at exit,
# and LeakSanitizer's stop-the-world tracer has been seen to crash on them after a passing
# test. The headless suite above runs every engine path with the leak check on.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 TR_REQUIRE_DISPLAY=1 xvfb-run -a ctest --test-dir "$build" --output-on-failure --label-regex display || status=1
if [ -x scripts/test-threads.sh ]; then ./scripts/test-threads.sh || status=1; fi
exit $status
