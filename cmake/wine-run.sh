#!/bin/sh
# Runs a Windows program under Wine for ctest and test discovery: wine-run.sh WINE PROGRAM ARGS...
# (WINEPREFIX and Wine's environment set by the caller).
# A Wine server that has no program left ends at once, and starting it again with its services
# costs seconds; so keep it up for a while between the many short test programs, after which it
# ends by itself. A server started here gets its services started at once, away from the
# program's output: services started by the program would hold ctest's pipe open until they end.
# The first program in a prefix that is not there yet makes it. Two that find none at once (the
# build discovers the tests of test programs it links in parallel) both set it up, and the server
# one of them started ends under the other, which then fails ("chdir to …/server-…: No such file
# or directory"). So the prefix is made, and the server started, by one program at a time, under
# a lock beside the prefix; the program itself runs outside it.
wine=$1
shift
server="$(dirname "$wine")/wineserver"
{
  flock 9
  if ! [ -d "$WINEPREFIX" ] || "$server" -p10 </dev/null >/dev/null 2>&1; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
  fi
} 9>"$WINEPREFIX.lock"
exec "$wine" "$@"
