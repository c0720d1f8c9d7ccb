#!/usr/bin/env bash
# Runs one fuzz target long, at the lowest priority:
#   tools/fuzz.sh NAME [RUNS] [libFuzzer options...]
# NAME is list_file, dropped_paths, media_file_check or hand_over; RUNS defaults to 10 million. The target
# is built in build-asan with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (as ./test builds it). It starts from the committed seed corpus (tests/fuzz/corpus/NAME) and
# keeps the inputs it finds in build-asan/fuzz-corpus/NAME; a crash leaves crash-* here.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?"usage: tools/fuzz.sh list_file|dropped_paths|media_file_check|hand_over [runs] [options...]"}
runs=${2:-10000000}
shift $(($# < 2 ? $# : 2))
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZK_LIBFUZZER=ON >/dev/null
nice -n 19 cmake --build build-asan -j"$(nproc)" --target "fuzz_$name"
found=build-asan/fuzz-corpus/$name
mkdir -p "$found"
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
exec nice -n 19 "build-asan/tests/fuzz/fuzz_$name" -runs="$runs" -max_len=4096 -print_final_stats=1 "$@" \
  "$found" "tests/fuzz/corpus/$name"
