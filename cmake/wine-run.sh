#!/bin/sh
# Runs a Windows program under Wine for ctest and test discovery: wine-run.sh WINE PROGRAM ARGS...
# A Wine server that has no program left ends at once, and starting it again with its services
# costs seconds; so keep it up for a while between the many short test programs, after which it
# ends by itself. A server started here gets its services started at once, away from the
# program's output: services started by the program would hold ctest's pipe open until they end.
wine=$1
shift
if "$(dirname "$wine")/wineserver" -p10 </dev/null >/dev/null 2>&1; then
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1
fi
exec "$wine" "$@"
