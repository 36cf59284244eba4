#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own Wine prefix, made
# on first use (it runs 32- and 64-bit programs). Quiet, and without the
# browser and .NET add-ons, which the tests do not need.
#   wine-run.sh <program.exe> [arguments...]
#   wine-run.sh --how     says how 32-bit programs run on this machine
#   wine-run.sh --mode    prints only the way: native or emulated
#
# 64-bit programs always run with Wine's 64-bit loader. 32-bit programs run
# with Wine's 32-bit loader natively where the kernel runs 32-bit x86 code;
# where it refuses it (every i386 program fails with "Exec format error"),
# the same loader runs under qemu-i386, user-mode CPU emulation, which is
# slower but runs the very same DLL. ATS_WINE32=native or ATS_WINE32=emulated
# forces the way (the emulated one also works where native would).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian's `wine` command is a wrapper that always starts the 32-bit loader
# first, so the two loaders are called by their own paths.
wine64_loader=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine64_loader="$candidate"; break; fi
done
wine32_loader=/usr/lib/wine/wine

fail() {
  echo "wine-run: $*" >&2
  exit 127
}

# native or emulated: the way 32-bit programs run here.
way_for_32bit() {
  case "${ATS_WINE32:-auto}" in
    native | emulated) echo "$ATS_WINE32" ;;
    auto)
      # The loader only prints its version: well under a second where the
      # kernel runs 32-bit code, an immediate ENOEXEC where it does not.
      if [ -x "$wine32_loader" ] && timeout 20 "$wine32_loader" --version >/dev/null 2>&1; then
        echo native
      else
        echo emulated
      fi ;;
    *) echo "wine-run: ATS_WINE32 must be native, emulated or auto, not \"$ATS_WINE32\"" >&2
       exit 2 ;;
  esac
}

# The machine field of a PE file's header: 014c for 32-bit x86, 8664 for x86-64.
pe_machine() {
  local header
  header="$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')"
  [ -n "$header" ] || return 0
  od -An -tx2 -j"$((header + 4))" -N2 "$1" 2>/dev/null | tr -d ' '
}

case "${1:-}" in
  --mode)
    way_for_32bit
    exit 0 ;;
  --how)
    way="$(way_for_32bit)"
    if [ "$way" = native ]; then
      echo "32-bit Windows programs run natively under Wine"
    else
      qemu="$(command -v qemu-i386 || true)"
      version="$([ -n "$qemu" ] && "$qemu" --version | sed -n '1s/.*version \([^ ]*\).*/\1/p')"
      why="this machine does not run 32-bit code"
      [ "${ATS_WINE32:-auto}" = auto ] || why="ATS_WINE32=emulated"
      echo "32-bit Windows programs run under Wine emulated by qemu-i386 ${version:-(missing)} ($why): several times slower"
    fi
    exit 0 ;;
  "" | -*)
    sed -n '5,7p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2 ;;
esac

[ -n "$wine64_loader" ] || fail "Wine's 64-bit loader is missing; run: bash scripts/setup.sh"
program="$1"
bits=64
if [ "$(pe_machine "$program")" = 014c ]; then
  bits=32
  way="$(way_for_32bit)"
  if [ "$way" = native ] && [ "${ATS_WINE32:-auto}" = native ] &&
     ! timeout 20 "$wine32_loader" --version >/dev/null 2>&1; then
    fail "ATS_WINE32=native, but the 32-bit loader does not start here (this machine may not run" \
      "32-bit code; ATS_WINE32=emulated or auto runs it under qemu-i386)"
  fi
  if [ "$way" = emulated ]; then
    qemu="$(command -v qemu-i386 || true)"
    [ -n "$qemu" ] || fail "this machine does not run 32-bit code and qemu-i386 is missing; run: bash scripts/setup.sh"
    [ -x "$wine32_loader" ] || fail "Wine's 32-bit loader is missing; run: bash scripts/setup.sh"
  fi
fi

export WINEPREFIX="${ATS_WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"

# The 32-bit loader under emulation, without its re-exec through the
# preloader (which qemu-i386 cannot follow).
run_emulated() {
  WINELOADERNOEXEC=1 "$qemu" "$wine32_loader" "$@"
}

# The prefix is made with the 64-bit loader, which works on every machine.
# Its 32-bit step (filling syswow64) runs the 32-bit loader; where that
# failed for want of 32-bit support, it is repeated once under emulation.
# One process makes the prefix; parallel runs wait for it.
wait_for_wineserver() {  # until the prefix's registry is written out
  local server
  server="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
  "$server" -w >/dev/null 2>&1 || true
}
wow64_marker="$WINEPREFIX/.wow64-installed-under-emulation"
needs_wow64_step() { [ "$bits" = 32 ] && [ "$way" = emulated ] && [ ! -f "$wow64_marker" ]; }
if [ ! -f "$WINEPREFIX/system.reg" ] || needs_wow64_step; then
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine64_loader" wineboot.exe --init >/dev/null 2>&1 || true
    wait_for_wineserver
  fi
  if needs_wow64_step; then
    inf=""
    for candidate in /usr/share/wine/wine.inf /usr/share/wine/wine/wine.inf /usr/lib/wine/wine.inf; do
      if [ -f "$candidate" ]; then inf="$candidate"; break; fi
    done
    [ -n "$inf" ] || fail "Wine's wine.inf is missing"
    WINEBOOTSTRAPMODE=1 run_emulated 'C:\windows\syswow64\rundll32.exe' \
      setupapi,InstallHinfSection Wow64Install 128 "\\\\?\\Z:${inf//\//\\}" >/dev/null 2>&1 ||
      fail "could not install the prefix's 32-bit part under emulation ($WINEPREFIX)"
    wait_for_wineserver
    touch "$wow64_marker"
  fi
  flock -u 9
  exec 9>&-
fi

if [ "$bits" = 64 ]; then
  exec "$wine64_loader" "$@"
elif [ "$way" = native ]; then
  exec "$wine32_loader" "$@"
else
  WINELOADERNOEXEC=1 exec "$qemu" "$wine32_loader" "$@"
fi
