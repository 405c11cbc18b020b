#!/bin/sh
# Runs a Windows test program under Wine, in WINEPREFIX and Wine's environment (both set by the
# caller): wine-run.sh WINE PROGRAM [ARGUMENTS...]   (WINE: the wine64 program)
#
# The prefix is made, and its server started and kept up (persistent, as cmake/wine-server.sh
# starts it), when they are not there yet: by one caller at a time, under a lock beside the
# prefix, so that two first programs never set up one prefix together.
#
# A Wine program whose server drops its connection before the program has run (a server that
# was ending, or was ended) exits at once with status 0 and writes nothing: Wine's loader
# takes the dropped connection as its cue to leave quietly. A GoogleTest program always writes,
# so a run that wrote nothing never ran. It is said so on the standard error, with Wine's status,
# its time and whether the prefix's server is there, and the program is started again, up to
# three times in all; then this ends with status 125. What the program wrote, each stream to its
# own, is passed on once it has ended.
set -u
[ $# -ge 2 ] || { echo "usage: wine-run.sh WINE PROGRAM [ARGUMENTS...]" >&2; exit 2; }
wine=$1
shift
server="$(dirname -- "$wine")/wineserver"

# The socket of the prefix's server, as Wine names its folder: by the prefix's device and inode.
server_socket() {
  [ -d "$WINEPREFIX" ] || return 0
  printf '/tmp/.wine-%s/server-%s-%x/socket' "$(id -u)" "$(stat -c %D -- "$WINEPREFIX")" \
    "$(stat -c %i -- "$WINEPREFIX")"
}

# The prefix, made when missing, with a server kept up for it. A server that runs already is
# left as it is (wineserver -p then exits at once).
ensure_server() {
  mkdir -p -- "$WINEPREFIX" || return 1
  (
    flock -w 600 9 || exit 1
    "$server" -p </dev/null >/dev/null 2>&1
    # The first program of a new prefix sets it up and starts Wine's services.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    fi
  ) 9>>"$WINEPREFIX.lock"
}

output="$(mktemp)" && errors="$(mktemp)" || exit 125
trap 'rm -f -- "$output" "$errors"' EXIT
attempt=1
while :; do
  ensure_server || { echo "wine-run.sh: cannot set up the Wine prefix $WINEPREFIX" >&2; exit 125; }
  started=$(date +%s%N)
  "$wine" "$@" >"$output" 2>"$errors"
  status=$?
  if [ -s "$output" ] || [ -s "$errors" ]; then
    cat -- "$output"
    cat -- "$errors" >&2
    exit "$status"
  fi
  socket="$(server_socket)"
  state="its server's socket $socket is gone"
  [ -S "$socket" ] && state="its server's socket $socket is there"
  echo "wine-run.sh: $1 never ran: Wine ended it with status $status" \
    "after $(( ($(date +%s%N) - started) / 1000000 )) ms without a word, as when its server drops" \
    "a program before it runs; $state (start $attempt of 3)" >&2
  [ "$attempt" -lt 3 ] || exit 125
  attempt=$((attempt + 1))
done
