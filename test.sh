#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (not the benchmarks).
# Extra arguments go to ctest, for example: ./test.sh -R CFString
# The test files compile without optimisation or debug information (the
# libraries keep theirs): BRINDLET_FAST_TEST_BUILD=OFF ./test.sh builds them
# for the debugger. The tests run as many at a time as there are processors.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
# BRINDLET_DEBUG_INFO=-g1 (as CI sets it) keeps only the line tables in the
# libraries: backtraces still name their lines, and they compile faster.
flags="-O2 ${BRINDLET_DEBUG_INFO:--g} -DNDEBUG"
cmake --preset default -DBRINDLET_WERROR="${BRINDLET_WERROR:-OFF}" \
    -DBRINDLET_FAST_TEST_BUILD="${BRINDLET_FAST_TEST_BUILD:-ON}" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build --preset default
scripts/with-test-env.sh ctest --preset default -j "$(nproc)" "$@"
