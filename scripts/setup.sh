#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, only when
# something is missing, so a second run costs nothing.
#   scripts/setup.sh native  - what the native build alone needs (no tests), as
#                              for the check's soundness run
#   scripts/setup.sh build   - what building the DLL and the demonstration run need
#   scripts/setup.sh package - that, plus the 64-bit compiler for the release package
#   scripts/setup.sh test    - all of that, plus everything the test command uses
# Where this machine's kernel does not run 32-bit x86 code (and for the
# test command everywhere), it also installs qemu-user 10 or newer, which
# runs Wine's 32-bit loader under emulation (scripts/wine-run.sh decides):
# from the release's main suite when that is new enough, else from the
# release's backports suite of Debian's archive, added as an apt source
# beside the machine's own Debian source. Nothing else changes system-wide:
# no binfmt_misc registration.
# When another run of the package manager holds its locks, it waits for it
# (up to 10 minutes; ATS_PACKAGE_LOCK_WAIT_S sets the seconds) and says so.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
profile="${1:-test}"
# shellcheck source=scripts/package-lock.sh
source "$here/scripts/package-lock.sh"

# The oldest qemu-user whose i386 emulation starts Wine promptly and keeps
# each thread's segment table its own.
qemu_major_needed=10

missing=()
need_command() {  # need_command <command> <package>
  command -v "$1" >/dev/null 2>&1 || missing+=("$2")
}
need_file() {  # need_file <path> <package>
  [ -e "$1" ] || missing+=("$2")
}

as_root() {  # fails with the list of packages when not root
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: $*" >&2
    exit 1
  fi
}

# apt-get once no other run of the package manager holds its locks; apt
# itself waits as long for dpkg's lock should one take it in between.
apt_get() {  # apt_get <argument>...
  wait_for_package_manager || exit 1
  apt-get -o DPkg::Lock::Timeout="$package_lock_wait_s" "$@"
}

apt_updated=0
install_packages() {  # install_packages <package[/suite]>...
  echo "setup: installing $*"
  as_root "$@"
  export DEBIAN_FRONTEND=noninteractive
  if [[ " $* " == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    wait_for_package_manager || exit 1
    dpkg --add-architecture i386
    apt_updated=0
  fi
  if [ "$apt_updated" -eq 0 ]; then
    apt_get update -qq
    apt_updated=1
  fi
  apt_get install -y -qq --no-install-recommends "$@" >/dev/null
}

# First what has fixed names.
need_command cmake cmake
need_command g++ g++
need_command make make
if [ "$profile" != native ]; then
  need_command i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
  need_file /usr/lib/wine/wine64 wine64
  need_file /usr/lib/wine/wine wine32:i386
  need_command wineserver wine
  need_command gnuplot gnuplot-nox
fi
if [ "$profile" != build ] && [ "$profile" != native ]; then
  need_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
fi
if [ "$profile" = test ]; then
  need_file /usr/include/gtest/gtest.h libgtest-dev
  need_file /usr/include/benchmark/benchmark.h libbenchmark-dev
  need_command clang++ clang
  need_command clang-tidy clang-tidy
  need_command cppcheck cppcheck
  need_command gcovr gcovr
  need_command python3 python3
fi

# The report pages' browser tests: Node.js with npm (for playwright-core
# and the chart library, from the lockfile) and Debian's Chromium.
if [ "$profile" = test ]; then
  need_command node nodejs
  need_command npm npm
  need_command chromium chromium
fi

if [ "${#missing[@]}" -gt 0 ]; then
  install_packages "${missing[@]}"
fi
missing=()

# Then what depends on the installed versions: libFuzzer's runtime belongs
# to the clang that is installed, whichever its version.
if [ "$profile" = test ]; then
  runtime_dir="$(clang++ -print-runtime-dir)"
  if [ ! -e "$runtime_dir/libclang_rt.fuzzer-x86_64.a" ] && [ ! -e "$runtime_dir/libclang_rt.fuzzer.a" ]; then
    clang_major="$(clang++ -dumpversion | cut -d. -f1)"
    missing+=("libclang-rt-$clang_major-dev")
  fi
fi

# The major version of a Debian package version such as 1:10.0.2+ds-2.
major_of() { sed -e 's/^[0-9]*://' -e 's/[^0-9].*//' <<<"$1"; }

qemu_major_installed() {
  local version
  version="$(qemu-i386 --version 2>/dev/null | sed -n '1s/.*version \([0-9][0-9]*\).*/\1/p')"
  echo "${version:-0}"
}

# The address and keyring of the machine's own source for this release's
# main suite, in either apt format; prints "<uri> <keyring or nothing>".
debian_source_of() {  # debian_source_of <codename>
  local codename="$1" file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$codename" '
      function flush() { if (found && uri != "") { print uri, keyring; exit 0 } found = 0; uri = ""; keyring = "" }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "signed-by:" { keyring = $2 }
      tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) found = 1 }
      END { flush() }' "$file" | head -n 1 | grep . && return 0
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$codename" '
      $1 == "deb" {
        keyring = ""; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /signed-by=/) { keyring = $i; sub(/.*signed-by=/, "", keyring); sub(/\]$/, "", keyring) }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == suite) { print $i, keyring; exit 0 }
      }' "$file" | head -n 1 | grep . && return 0
  done
  return 1
}

# The test command also runs one Wine test under forced emulation, so
# machines that run 32-bit code natively keep the emulated path tested.
needs_qemu=0
if [ "$profile" = test ] || { [ "$profile" != native ] && [ "$(bash "$here/scripts/wine-run.sh" --mode)" = emulated ]; }; then
  needs_qemu=1
fi
if [ "$needs_qemu" -eq 1 ] && [ "$(qemu_major_installed)" -lt "$qemu_major_needed" ]; then
  as_root qemu-user
  apt_get update -qq
  apt_updated=1
  candidate="$(apt-cache policy qemu-user | sed -n 's/^ *Candidate: *//p')"
  if [ "$candidate" != "(none)" ] && [ -n "$candidate" ] &&
     [ "$(major_of "$candidate")" -ge "$qemu_major_needed" ]; then
    missing+=(qemu-user)
  else
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    [ -n "$codename" ] || { echo "setup: cannot tell this Debian release's name" >&2; exit 1; }
    list=/etc/apt/sources.list.d/debian-backports.sources
    if ! grep -rqs -- "$codename-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
      read -r uri keyring < <(debian_source_of "$codename") || {
        echo "setup: found no apt source for Debian's $codename suite to take the backports suite from" >&2
        exit 1
      }
      echo "setup: adding Debian's $codename-backports suite ($uri) for qemu-user $qemu_major_needed"
      {
        echo "Types: deb"
        echo "URIs: $uri"
        echo "Suites: $codename-backports"
        echo "Components: main"
        [ -z "$keyring" ] || echo "Signed-By: $keyring"
      } >"$list"
      apt_get update -qq
    fi
    missing+=("qemu-user/$codename-backports")
  fi
fi

if [ "${#missing[@]}" -gt 0 ]; then
  install_packages "${missing[@]}"
fi
if [ "$needs_qemu" -eq 1 ] && [ "$(qemu_major_installed)" -lt "$qemu_major_needed" ]; then
  echo "setup: this machine needs qemu-i386 $qemu_major_needed or newer to run 32-bit programs;" \
       "found $(qemu_major_installed)" >&2
  exit 1
fi

# The Slurm sweep test runs a single-node cluster of its own (munged,
# slurmctld and slurmd as the test's children). The packages' scripts would
# start the system's daemons with the system's configuration; a
# policy-rc.d that answers 101 ("action forbidden") keeps them stopped
# while they install, and the one that was there before comes back after.
if [ "$profile" = test ]; then
  slurm_missing=()
  for slurm_part in munge:/usr/sbin/munged slurmctld:/usr/sbin/slurmctld slurmd:/usr/sbin/slurmd \
                    slurm-client:/usr/bin/sbatch; do
    [ -e "${slurm_part#*:}" ] || slurm_missing+=("${slurm_part%%:*}")
  done
  if [ "$(id -u)" -ne 0 ]; then
    slurm_reason="its cluster's daemons run as root"
    [ "${#slurm_missing[@]}" -eq 0 ] || slurm_reason+=", and installing ${slurm_missing[*]} needs root"
    echo "setup: the Slurm sweep test will be skipped: $slurm_reason"
  elif [ "${#slurm_missing[@]}" -gt 0 ]; then
    policy=/usr/sbin/policy-rc.d
    policy_saved=""
    if [ -e "$policy" ]; then
      policy_saved="$(mktemp)"
      cp -p "$policy" "$policy_saved"
    fi
    restore_policy() {
      if [ -n "$policy_saved" ]; then mv -f "$policy_saved" "$policy"; else rm -f "$policy"; fi
    }
    trap restore_policy EXIT
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    install_packages "${slurm_missing[@]}"
    restore_policy
    trap - EXIT
  fi
fi
