#!/usr/bin/env bash
# Builds the engine, its tools and the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (installing what is missing), then runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# -O1 with line tables only: sanitizer builds compile much faster that way and still
# give readable stack traces.
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DTR_SANITIZE=ON -DTR_TESTS=ON >/dev/null
cmake --build build-tests --parallel
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TR_QUIET=1
ctest --test-dir build-tests --output-on-failure --parallel "$(nproc)" --timeout 600
