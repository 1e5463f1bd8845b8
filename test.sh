#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest: all of
# them, then all of them again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the unit tests built with clang. Failures
# print in full, passes as a count; the exit status is non-zero when any test
# failed.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/deps.sh
install_deps

jobs=$(nproc)
failed=()

# ctest in directory $1 with the remaining arguments; keeps what matters:
# the output of failed tests and the summary.
run_tests() {
  local dir=$1 status=0
  shift
  echo "== tests in $dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 |
    grep -Ev '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)' || status=$?
  [ "$status" -eq 0 ] || failed+=("$dir")
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" >/dev/null
run_tests build

# The programs the X tests run are the sanitized ones of this build, with the
# same options: a report stops the program, and the test rig copies a child's
# report into the test's output, which fails the test.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTIL_SANITIZE=ON -DKESTIL_UNIT_ONLY=OFF >/dev/null
cmake --build build-asan -j "$jobs" --target kestil_unit_tests kestil_x_tests >/dev/null
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests build-asan

# A user's c++ may be clang: the library and the unit tests must build there too.
CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Debug -DKESTIL_UNIT_ONLY=ON >/dev/null
cmake --build build-clang -j "$jobs" >/dev/null
run_tests build-clang -L unit

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED in: ${failed[*]}"
  exit 1
fi
echo "all tests passed"
