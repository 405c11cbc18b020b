#!/bin/sh
# CTest's emulator of the MinGW tree: runs a Windows test program under Wine, in WINEPREFIX and
# Wine's environment (both set by the caller, cmake/mingw-w64-x86_64.cmake):
#   wine-run.sh WINE PROGRAM [ARGUMENTS...]   (WINE: the wine64 program)
#
# The prefix is made, and its server started, when they are not there yet, as when ctest lists
# the programs before any fixture has run: by one caller at a time, under a lock beside the
# prefix, so that two first programs never set up one prefix together. A server started here
# stays a minute after its last program (a run's fixture, cmake/wine-server.sh, keeps its own up
# for the whole run and then ends it), so that listing the tests leaves nothing running for long.
#
# A Wine program whose server drops its connection before the program has run (a server that
# was ending, or was ended) exits at once with status 0 and writes nothing: Wine's loader
# takes the dropped connection as its cue to leave quietly. A GoogleTest program always writes,
# so a run that wrote nothing never ran. It is said so on the standard error, with Wine's status,
# its time and whether the prefix's server is there, and the program is started again, up to
# three times in all; then this ends with status 125. What the program wrote, each stream to its
# own, is passed on once it has ended.
#
# When ctest lists the program's cases (--gtest_list_tests) and the listing fails, a failure there
# would end the whole run before any test. The listing then gives one case instead,
# WineDidNotList.<program>, and keeps what went wrong beside the program; that case, when run,
# says it and fails, and marks the program new, so that the next run lists it again.
set -u
[ $# -ge 2 ] || { echo "usage: wine-run.sh WINE PROGRAM [ARGUMENTS...]" >&2; exit 2; }
wine=$1
shift
program=$1
server="$(dirname -- "$wine")/wineserver"
not_listed="$program.not-listed"
marker="WineDidNotList"

listing=
for argument in "$@"; do
  case "$argument" in
    --gtest_list_tests) listing=yes ;;
    "--gtest_filter=$marker."*)
      cat -- "$not_listed" >&2 2>/dev/null ||
        echo "wine-run.sh: $program was not listed when ctest read its tests" >&2
      rm -f -- "$not_listed"
      touch -- "$program"
      exit 1 ;;
  esac
done

# Whether the prefix's server is there: its socket, in the folder Wine names by the prefix's
# device and inode, under a temporary folder of its own (/tmp/wine-*).
server_state() {
  if [ -d "$WINEPREFIX" ]; then
    folder="server-$(stat -c %D -- "$WINEPREFIX")-$(printf %x "$(stat -c %i -- "$WINEPREFIX")")"
    for socket in /tmp/wine-*/"$folder"/socket; do
      [ -S "$socket" ] && { echo "its server's socket $socket is there"; return; }
    done
  fi
  echo "no server's socket of the prefix is there"
}

# The prefix, made when missing, with a server up for it. A server that runs already is left as
# it is (wineserver then exits at once). The server and the services outlive the lock's holder
# and must not hold its descriptor.
ensure_server() {
  mkdir -p -- "$WINEPREFIX" || return 1
  (
    flock -w 600 9 || exit 1
    "$server" -p60 </dev/null >/dev/null 2>&1 9>&-
    # The first program of a new prefix sets it up and starts Wine's services.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&-
    fi
  ) 9>>"$WINEPREFIX.lock"
}

# Fails the listing by listing the case that says so, with `said` kept for it.
list_the_failure() {
  name="$(basename -- "$program" .exe | tr -c 'A-Za-z0-9_\n' '_')"
  printf '%s\n' "$said" >"$not_listed"
  printf '%s.\n  %s\n' "$marker" "$name"
  exit 0
}

output="$(mktemp)" && errors="$(mktemp)" || exit 125
trap 'rm -f -- "$output" "$errors"' EXIT
attempt=1
while :; do
  if ! ensure_server; then
    said="wine-run.sh: cannot set up the Wine prefix $WINEPREFIX"
    [ -z "$listing" ] || list_the_failure
    echo "$said" >&2
    exit 125
  fi
  started=$(date +%s%N)
  "$wine" "$@" >"$output" 2>"$errors"
  status=$?
  if [ -s "$output" ] || [ -s "$errors" ]; then
    if [ -n "$listing" ] && [ "$status" -ne 0 ]; then
      said="wine-run.sh: listing $program ended with status $status: $(cat -- "$errors")"
      list_the_failure
    fi
    cat -- "$output"
    cat -- "$errors" >&2
    exit "$status"
  fi
  state="$(server_state)"
  said="wine-run.sh: $program never ran: Wine ended it with status $status after\
 $(( ($(date +%s%N) - started) / 1000000 )) ms without a word, as when its server drops a\
 program before it runs; $state (start $attempt of 3)"
  echo "$said" >&2
  if [ "$attempt" -ge 3 ]; then
    [ -z "$listing" ] || list_the_failure
    exit 125
  fi
  attempt=$((attempt + 1))
done
