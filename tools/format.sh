#!/usr/bin/env bash
# Formats every C++ file of the checkout (tracked, or new and not ignored) after .clang-format,
# with Debian's clang-format-14.
#   tools/format.sh          rewrites the files in place
#   tools/format.sh --check  changes nothing; lists each difference and fails if there is any
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(-i)
case "${1:-}" in
  "") ;;
  --check) mode=(--dry-run --Werror) ;;
  *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac

tools/install-deps.sh format
# git hands the names over NUL-separated, so a file name is never split or read as a pattern.
git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' |
  xargs -0 --no-run-if-empty clang-format-14 "${mode[@]}"
