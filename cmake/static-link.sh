#!/bin/sh
# Runs a static link and drops glibc's notice that a static program calling getaddrinfo needs
# glibc's name-service modules at run time. The plugin resolves only the numeric 127.0.0.1,
# which glibc answers without loading any module. Every other line, and the exit status, pass.
output=$("$@" 2>&1)
status=$?
[ -n "$output" ] && printf '%s\n' "$output" |
  grep -v -e "in function \`asio::detail::socket_ops::getaddrinfo(" \
          -e "warning: Using 'getaddrinfo' in statically linked applications requires" >&2
exit $status
