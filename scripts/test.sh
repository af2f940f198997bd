#!/usr/bin/env bash
# Builds everything and runs every test, in this order: the normal build and its test suite, the
# fuzzers (built with clang and the sanitizers) for a bounded time each, and the same test suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# The Debian packages (build/packages), which the package tests in the suite below check.
bash scripts/package.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_TESTS=ON -DVC_SANITIZE=OFF -DVC_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --no-tests=error --output-on-failure -j"$jobs" --timeout 600

# The fuzzers: a bounded run each, from the seeds in fuzz/corpus; a crash fails the run.
# The compiler is the clang that deps.sh installs, with its own sanitizer runtime.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVC_FUZZ=ON -DVC_SANITIZE=ON -DVC_TESTS=OFF -DVC_WERROR=ON >/dev/null
fuzzers=(receiver_framing sender_framing numbers sender_engine receiver_engine)
cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]/#/fuzz_}"
fuzz_seconds=${FUZZ_SECONDS:-30}
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
for target in "${fuzzers[@]}"; do
    # The engines run on the real toolkit, whose font caches outlive the process's last
    # check; there the fuzzers look for crashes and undefined behaviour, and the sanitizer
    # run of the test suite below looks for leaks.
    leaks=1
    case $target in *_engine) leaks=0 ;; esac
    work=$(mktemp -d)
    cp fuzz/corpus/$target/* "$work"/
    echo "fuzz_$target for ${fuzz_seconds}s"
    if ! ASAN_OPTIONS=detect_leaks=$leaks build-fuzz/bin/fuzz_$target \
        -max_total_time="$fuzz_seconds" -artifact_prefix="$work/" "$work" >"$work.log" 2>&1; then
        tail -n 40 "$work.log"
        echo "fuzz_$target found a crash; the input is in $work" >&2
        exit 1
    fi
    tail -n 1 "$work.log"
    rm -rf "$work" "$work.log"
done

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVC_SANITIZE=ON -DVC_TESTS=ON -DVC_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --no-tests=error --output-on-failure -j"$jobs" --timeout 900
