#!/usr/bin/env bash
# Installs the Debian packages the given build needs, when any is missing.
#   tools/install-deps.sh [native] [windows] [clang] [bench] [sign] [bom] [format] [tidy]
#                         [bare-debian] [images]
# sign: what signs the packaged executable and reads its signature; bom: what tests the bill of
# materials (npm and Node.js, from Debian only where no such command exists: a Node.js that
# brings its own keeps it; the certificate authorities npm's connections are checked against);
# bare-debian: what makes a minimal Debian root and runs CI in it (tools/test-bare-debian.sh);
# images: the SVG renderer that package/render-images.sh runs.
# Only what a minimal Debian carries runs here before the installs: dpkg-query, grep, id,
# apt-get.
set -euo pipefail

packages=()
for group in "${@:-native}"; do
  case "$group" in
    native) packages+=(cmake ninja-build g++ libwebsocketpp-dev libasio-dev nlohmann-json3-dev
                       libgtest-dev googletest python3 python3-debian python3-jsonschema
                       python3-pefile python3-pil git) ;;
    windows) packages+=(g++-mingw-w64-x86-64-posix wine64 googletest) ;;
    clang) packages+=(clang-14 libclang-rt-14-dev) ;;
    bench) packages+=(libbenchmark-dev valgrind) ;;
    sign) packages+=(osslsigncode openssl python3-pefile python3-asn1crypto) ;;
    format) packages+=(clang-format-14 git) ;;
    tidy) packages+=(clang-tidy-14 python3 git) ;;
    bare-debian) packages+=(debootstrap git) ;;
    images) packages+=(librsvg2-bin) ;;
    bom) packages+=(python3-jsonschema python3-pefile python3-debian ca-certificates)
         command -v npm >/dev/null || packages+=(npm)
         command -v node >/dev/null || packages+=(nodejs) ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  # Named once, however many groups name it.
  case " ${missing[*]} " in *" $package "*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
