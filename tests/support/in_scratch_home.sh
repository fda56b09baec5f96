#!/bin/sh
# Runs a test command with a HOME of its own (and no XDG directories that
# point elsewhere), removed afterwards: the programs it starts keep their
# settings there, never in the real user's.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/suite-home.XXXXXX") || exit 1
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
HOME=$scratch
export HOME
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
"$@"
