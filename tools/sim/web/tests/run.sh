#!/usr/bin/env bash
# Browser tests of the report pages. Makes the sample route's report with
# the native simulator's report command (prepare.mjs), then loads every
# page from file:// in Debian's headless Chromium, driven by playwright-core
# from npm (pinned by package-lock.json, installed into the output folder,
# never a browser of its own). Screenshots of every page kind go to
# build/report-screens/.
#
#   run.sh <native build folder> [<output folder>]
set -euo pipefail
web="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
repository="$(cd "$web/../../.." && pwd)"
build="$(cd "${1:?usage: run.sh <native build folder> [<output folder>]}" && pwd)"
out="${2:-$repository/build/report-pages}"
chromium="${CHROMIUM:-/usr/bin/chromium}"
[ -x "$chromium" ] || { echo "report pages: no browser at $chromium (scripts/setup.sh test installs Debian's chromium)" >&2; exit 1; }

# The packages, from the lockfile; with the same lockfile installed already
# nothing is fetched, so a machine offline can run the tests again.
npm_dir="$out/npm"
mkdir -p "$npm_dir"
if ! cmp -s "$web/package-lock.json" "$npm_dir/package-lock.json" || [ ! -d "$npm_dir/node_modules/playwright-core" ]; then
  cp "$web/package.json" "$web/package-lock.json" "$npm_dir/"
  (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake --build "$build" --target route_sim report_page_write >/dev/null
node "$web/tests/prepare.mjs" "$build/tools/sim/route_sim" "$build/tools/sim/web/report_page_write" "$repository" "$out"
REPORT_DIR="$out/report" NPM_DIR="$npm_dir" SCREENS_DIR="$repository/build/report-screens" CHROMIUM="$chromium" \
  node --test --test-concurrency=1 --test-reporter=spec "$web/tests/report.test.mjs"
