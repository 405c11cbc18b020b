#!/bin/sh
# Compiler launcher of the MinGW tree: runs one compile, then keeps a copy of the dependency
# file the compiler wrote (the -MF argument) as <depfile>.headers. The build tool reads and
# deletes the original; the copy tells the notices step which third-party headers went into
# each object of the plugin.
"$@" || exit $?
depfile=
previous=
for argument in "$@"; do
  [ "$previous" = "-MF" ] && depfile="$argument"
  previous="$argument"
done
if [ -n "$depfile" ] && [ -f "$depfile" ]; then
  cp "$depfile" "$depfile.headers"
fi
