#!/bin/sh
# Keeps the Wine server of a prefix up, with the services Wine starts beside it, for a whole run
# of tests, or ends it: wine-server.sh start|stop WINE   (WINE: the wine64 program; WINEPREFIX
# and Wine's environment set by the caller). Or ends the server of the Wine tests' prefix, as a
# tree's cache names the prefix and Wine (cmake/Wine.cmake; the MinGW tree's and the native
# tree's name the same prefix):
#   wine-server.sh stop-tree TREE   (TREE: that tree's build folder; nothing to end when it is
#                                    not configured, or without Wine)
# A server left with no program ends after a few seconds, and the next program then waits for a
# new one and its services: seconds on a quiet machine, and tens of seconds on a busy one, which
# every test whose waits include a program's start would pay inside its own bounds. Started here,
# the server stays until it is stopped, so each test pays only for its own programs. A server
# already running (say, one a program run by hand left, which ends by itself) is ended first, so
# that the one started here is the one that stays. Nothing here writes to the caller's output:
# Wine's services would otherwise hold a test runner's pipe open until they end.
set -u
if [ "${1:-}" = stop-tree ]; then
  cache="${2:?usage: wine-server.sh stop-tree TREE}/CMakeCache.txt"
  [ -f "$cache" ] || exit 0
  prefix="$(sed -n 's/^ORVANTA_WINEPREFIX:[^=]*=//p' "$cache")"
  wine="$(sed -n 's/^ORVANTA_WINE:[^=]*=//p' "$cache")"
  { [ -n "$prefix" ] && [ -x "$wine" ]; } || exit 0
  export WINEPREFIX="$prefix"
  set -- stop "$wine"
fi
wine=$2
server="$(dirname -- "$wine")/wineserver"
case "$1" in
  start)
    "$server" -k </dev/null >/dev/null 2>&1
    "$server" -w </dev/null >/dev/null 2>&1
    # The server runs in the prefix's folder; the first program sets up a prefix that is empty.
    mkdir -p -- "$WINEPREFIX" || exit 1
    "$server" -p </dev/null >/dev/null 2>&1 || exit 1
    # The first program starts the services (and sets up a prefix that is not there yet).
    exec "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$server" -k </dev/null >/dev/null 2>&1
    "$server" -w </dev/null >/dev/null 2>&1
    exit 0
    ;;
  *)
    echo "usage: wine-server.sh start|stop WINE | stop-tree TREE" >&2
    exit 2
    ;;
esac
