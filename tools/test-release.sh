#!/usr/bin/env bash
# Proves the release side of the package on the package tree that the run has already built
# (tools/package.sh), rebuilding nothing: with a throwaway RSA certificate made here, the package
# step signs the executable, twice, byte for byte alike; the signature verifies against its CA;
# the signed archive, installed, plays the demo session under Wine; the check of a signature
# names the signer and catches a changed file; and the package made again without a certificate
# is byte for byte the one made before. Then the bills of materials of both packages are
# validated against the CycloneDX schema, their references, package URLs and licences read with
# the libraries their formats' maintainers keep (npm packages at pinned versions, each tarball's
# digest checked before use), and held to the notices.
#   tools/test-release.sh        (after tools/package.sh and tools/test-windows.sh)
# build/package/plugin is left as it was found; no key or certificate outlives the run.
set -euo pipefail
cd "$(dirname "$0")/.."

python=/usr/bin/python3
package=build/package/plugin
executable=build/package/src/orvanta-plugin.exe
if ! [ -d "$package" ] || ! [ -f "$executable" ]; then
  echo "No package in $package: make it first (tools/package.sh)" >&2
  exit 1
fi
[ -f build/windows-e2e/CMakeCache.txt ] || {
  echo "No Wine end-to-end tree in build/windows-e2e: run tools/test-windows.sh first" >&2
  exit 1
}
tools/install-deps.sh sign bom

work="$(mktemp -d)"
restored=yes
# Whatever happens, the package in build/package/plugin is the unsigned one it was.
clean_up() {
  if [ "$restored" != yes ]; then
    rm -rf -- "$package"
    cp -a -- "$work/unsigned" "$package"
  fi
  WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf -- "$work"
}
trap clean_up EXIT

echo "-- A throwaway certificate authority and code-signing certificate (RSA)"
certificates="$work/certificates"
mkdir -p -- "$certificates"
(
  cd -- "$certificates"
  openssl rand -hex 24 >password
  openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=Orvanta throwaway test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout ca.key -out ca.pem 2>/dev/null
  openssl req -newkey rsa:3072 -nodes -subj "/O=Orvanta test/CN=Orvanta release test" \
    -keyout signer.key -out signer.csr 2>/dev/null
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" >signer.ext
  openssl x509 -req -days 2 -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
    -extfile signer.ext -out signer.pem 2>/dev/null
  openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem \
    -passout file:password -out signer.p12
)
signer="Common Name: Orvanta release test, Organization: Orvanta test"

cp -a -- "$package" "$work/unsigned"
restored=no
built="$(stat -c '%Y %s' -- "$executable") $(sha256sum <"$executable")"

# package-plugin on the built tree, its output moved aside; the certificate only when asked.
package_again() {
  local into="$1" log="$work/$(basename -- "$1").log"
  shift
  if ! env "$@" cmake --build --preset package-plugin >"$log" 2>&1; then
    cat -- "$log" >&2
    echo "Packaging again failed" >&2
    exit 1
  fi
  mv -- "$package" "$into"
}
signing=(ORVANTA_SIGN_PKCS12="$certificates/signer.p12"
         ORVANTA_SIGN_PASSWORD_FILE="$certificates/password")
unsetting=(-u ORVANTA_SIGN_PKCS12 -u ORVANTA_SIGN_PASSWORD_FILE -u ORVANTA_SIGN_TIMESTAMP_URL)

echo "-- Signing twice, then packaging once more without the certificate"
package_again "$work/signed-1" "${unsetting[@]}" "${signing[@]}"
package_again "$work/signed-2" "${unsetting[@]}" "${signing[@]}"
package_again "$work/unsigned-again" "${unsetting[@]}"
mv -- "$work/unsigned-again" "$package"
restored=yes

if [ "$(stat -c '%Y %s' -- "$executable") $(sha256sum <"$executable")" != "$built" ]; then
  echo "Packaging again rebuilt $executable" >&2
  exit 1
fi
password="$(cat -- "$certificates/password")"
if grep -rqF -- "$password" build/package "$work"/*.log; then
  echo "The certificate's password is written in the build tree or the package step's output" >&2
  exit 1
fi
tools/compare-packages.sh "$work/signed-1" "$work/signed-2" || {
  echo "Two signed packages of the same commit differ" >&2
  exit 1
}
tools/compare-packages.sh "$work/unsigned" "$package" || {
  echo "Without a certificate the package is no longer the one made before" >&2
  exit 1
}
if tools/compare-packages.sh "$work/unsigned" "$work/signed-1" 2>/dev/null; then
  echo "The package made with a certificate is the unsigned one" >&2
  exit 1
fi
echo "Two signed packages are byte for byte alike; without the certificate the package is as before"

echo "-- The signature, from the signed archive"
signed_archive="$(find "$work/signed-1" -maxdepth 1 -name '*.streamDeckPlugin' -print -quit)"
mkdir -p -- "$work/unpacked"
"$python" -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$signed_archive" "$work/unpacked"
unpacked="$(find "$work/unpacked" -path '*/bin/orvanta-plugin.exe' -print -quit)"
osslsigncode verify -CAfile "$certificates/ca.pem" -in "$unpacked" >"$work/verify.log" 2>&1 || {
  cat -- "$work/verify.log" >&2
  echo "osslsigncode verify fails on the signed executable" >&2
  exit 1
}
echo "osslsigncode verify: $(tail -n 1 -- "$work/verify.log")"
"$python" tests/release/signature_test.py \
  "$work/unsigned/com.orvanta.launcher.sdPlugin/bin/orvanta-plugin.exe" "$unpacked" \
  "$certificates/ca.pem" "$signer"

echo "-- The check of what ships, on the signed package and on one byte changed after signing"
check=("$python" package/shipcheck.py --facts build/package/plugin-facts.json
       --linked build/package/linked-libraries.txt --require-version-resource)
"${check[@]}" --package "$work/signed-1" --ca-file "$certificates/ca.pem" >"$work/check.log" || {
  cat -- "$work/check.log" >&2
  echo "The check of what ships refuses the signed package" >&2
  exit 1
}
grep -F -- "signed by $signer" "$work/check.log" || {
  cat -- "$work/check.log" >&2
  echo "The check of what ships does not name the signer" >&2
  exit 1
}
cp -a -- "$work/signed-1" "$work/changed"
changed="$work/changed/com.orvanta.launcher.sdPlugin/bin/orvanta-plugin.exe"
# One byte near the end of the image, outside the signature's table at the very end: flip the
# byte 4 KiB before the table, which signing leaves alone.
"$python" - "$changed" <<'PY'
import sys, pefile
path = sys.argv[1]
image = pefile.PE(path, fast_load=True)
table = image.OPTIONAL_HEADER.DATA_DIRECTORY[
    pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]].VirtualAddress
image.close()
with open(path, "r+b") as file:
    file.seek(table - 4096)
    byte = file.read(1)
    file.seek(table - 4096)
    file.write(bytes([byte[0] ^ 0x01]))
PY
if "${check[@]}" --package "$work/changed" --ca-file "$certificates/ca.pem" \
    >"$work/check-changed.log"; then
  echo "The check of what ships accepts an executable changed after it was signed" >&2
  exit 1
fi
grep -F -- "was changed after it was signed" "$work/check-changed.log" || {
  cat -- "$work/check-changed.log" >&2
  echo "The check of what ships does not name the changed signed digest" >&2
  exit 1
}

echo "-- The signed archive, installed, under Wine"
ORVANTA_PACKAGE_OUTPUT="$work/signed-1" ctest --preset windows-e2e -R UnpackedArchive

echo "-- The bills of materials: schema, references, package URLs, licences, the notices"
# The schemas, packageurl-js and spdx-expression-parse, each tarball checked against its pinned
# digest; a tarball with one byte changed is refused and leaves nothing to use.
"$python" tools/npm-pinned.py tests/release/npm-pins.txt build/npm
mkdir -p -- "$work/npm"
cp -a -- build/npm/tarballs "$work/npm/tarballs"
"$python" - "$work/npm/tarballs/packageurl-js-"*.tgz <<'PY'
import sys
with open(sys.argv[1], "r+b") as file:
    file.seek(100)
    byte = file.read(1)
    file.seek(100)
    file.write(bytes([byte[0] ^ 0x01]))
PY
if "$python" tools/npm-pinned.py tests/release/npm-pins.txt "$work/npm" \
    >"$work/npm.log" 2>&1 || [ -e "$work/npm/node_modules" ]; then
  cat -- "$work/npm.log" >&2
  echo "A tarball that is not the pinned one is used" >&2
  exit 1
fi
grep -qF -- "is not the pinned tarball of packageurl-js@" "$work/npm.log" || {
  cat -- "$work/npm.log" >&2
  echo "The refusal of a tarball that is not the pinned one does not name it" >&2
  exit 1
}
echo "A tarball with one byte changed is refused, and nothing is unpacked"
"$python" tests/release/bom_test.py --facts build/package/linked-libraries.json \
  build/npm/node_modules "$package" "$work/signed-1"
