#!/usr/bin/env bash
# Mutation testing of the plug-in's sources in src/: many small faults are
# put into the code one at a time (an operator flipped, a constant moved by
# one, a condition negated, a statement removed), each is built
# incrementally in a private copy of the tree and run against the native
# tests (CTest), in parallel workers, and every fault the tests do not catch
# is reported. Takes a while (about an hour on eight cores), so it is
# not part of the test command.
#   bash scripts/mutation.sh [--workers N] [--match TEXT] [--limit N] [--list] [src/file.cpp ...]
# Prints each surviving mutant (file:line, the change) and
#   mutation: K killed, S survived, score P%
# where the score leaves out the survivors that scripts/mutation-equivalent.txt
# lists, with a reason each, as changes no test can tell from the original.
# The mutator is the project's own (scripts/mutate.py, Python standard
# library only): no maintained mutation tool for C++ was reachable for the
# machines this project is built on. Copies and builds go to build/mutation/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh test
exec python3 scripts/mutate.py --log build/mutation/outcomes.tsv "$@"
