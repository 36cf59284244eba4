#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, only when
# something is missing, so a second run costs nothing.
#   scripts/setup.sh build   - what building the DLL and the demonstration run need
#   scripts/setup.sh package - that, plus the 64-bit compiler for the release package
#   scripts/setup.sh test    - all of that, plus everything the test command uses
set -euo pipefail
profile="${1:-test}"

missing=()
need_command() {  # need_command <command> <package>
  command -v "$1" >/dev/null 2>&1 || missing+=("$2")
}
need_file() {  # need_file <path> <package>
  [ -e "$1" ] || missing+=("$2")
}

need_command cmake cmake
need_command g++ g++
need_command make make
need_command i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
need_command wine wine
need_file /usr/lib/wine/wine64 wine64
need_file /usr/lib/wine/wine wine32:i386
need_command gnuplot gnuplot-nox
if [ "$profile" != build ]; then
  need_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
fi
if [ "$profile" = test ]; then
  need_file /usr/include/gtest/gtest.h libgtest-dev
  need_file /usr/include/benchmark/benchmark.h libbenchmark-dev
  need_command clang++ clang
  need_file /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev
  need_command clang-tidy clang-tidy
  need_command cppcheck cppcheck
  need_command gcovr gcovr
  need_command python3 python3
fi

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]} " == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
