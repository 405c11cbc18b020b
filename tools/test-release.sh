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
# The time stamp and the signature's own proof: with a time-stamping authority of the suite's
# own (tools/tsa/tsa.py, on 127.0.0.1), the step signs with a time stamp that verifies and shows
# its time, and that archive plays under Wine too; an authority that cannot be reached, answers
# garbage or stamps other data stops the step and leaves no package, and so does one that never
# answers once the step's bound on it runs out, leaving no osslsigncode running; the check of
# what ships refuses a file whose held digest was forged, without a CA file too.
#   tools/test-release.sh        (after tools/package.sh and tools/test-windows.sh)
# build/package/plugin is left as it was found; no key or certificate outlives the run, nor
# any authority it started.
set -euo pipefail
cd "$(dirname "$0")/.."
# First: the packaging and Wine trees' tools, the signing tools and those the bills of materials'
# tests use.
tools/install-deps.sh native windows sign bom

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

work="$(mktemp -d)"
restored=yes
# Whatever happens, the package in build/package/plugin is the unsigned one it was.
clean_up() {
  stop_tsa
  if [ "$restored" != yes ]; then
    rm -rf -- "$package"
    cp -a -- "$work/unsigned" "$package"
  fi
  WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf -- "$work"
}
trap clean_up EXIT

# The suite's time-stamping authority: start_tsa ANSWER starts one (tools/tsa/tsa.py) and sets
# tsa_url, tsa_root (the certificate a verifier trusts) and tsa_log (its stderr); stop_tsa ends
# it. Each is bounded in requests and time by itself as well.
tsa_pid=
tsa_runs=0
start_tsa() {
  tsa_runs=$((tsa_runs + 1))
  local folder="$work/tsa-$tsa_runs-$1" deadline=$((SECONDS + 60))
  "$python" tools/tsa/tsa.py --folder "$folder" --port-file "$folder.port" --answer "$1" \
    --requests 4 --seconds 600 2>"$folder.log" &
  tsa_pid=$!
  until [ -s "$folder.port" ]; do
    if ! kill -0 "$tsa_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      cat -- "$folder.log" >&2
      echo "The time-stamping authority did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  tsa_url="http://127.0.0.1:$(cat -- "$folder.port")"
  tsa_root="$folder/root.pem"
  tsa_log="$folder.log"
}
stop_tsa() {
  if [ -n "$tsa_pid" ]; then
    kill "$tsa_pid" 2>/dev/null || true
    wait "$tsa_pid" 2>/dev/null || true
    tsa_pid=
  fi
}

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
unsetting=(-u ORVANTA_SIGN_PKCS12 -u ORVANTA_SIGN_PASSWORD_FILE -u ORVANTA_SIGN_TIMESTAMP_URL
           -u ORVANTA_SIGN_TIMESTAMP_TIMEOUT)

echo "-- Signing twice, then packaging once more without the certificate"
package_again "$work/signed-1" "${unsetting[@]}" "${signing[@]}"
package_again "$work/signed-2" "${unsetting[@]}" "${signing[@]}"

echo "-- Signing with a time stamp, and with authorities that give none"
start_tsa stamp
stamp_root="$tsa_root"
package_again "$work/stamped" "${unsetting[@]}" "${signing[@]}" \
  ORVANTA_SIGN_TIMESTAMP_URL="$tsa_url"
stop_tsa
# An authority that answers garbage, one whose port refuses the connection, and one that stamps
# other data than it is asked to (which osslsigncode takes): the step fails, names the
# authority, and leaves nothing in the output folder.
for answer in garbage refuse misstamp; do
  start_tsa "$answer"
  log="$work/stamp-$answer.log"
  if env "${unsetting[@]}" "${signing[@]}" ORVANTA_SIGN_TIMESTAMP_URL="$tsa_url" \
      cmake --build --preset package-plugin >"$log" 2>&1; then
    echo "Packaging succeeds with a time-stamping server that answers $answer" >&2
    exit 1
  fi
  stop_tsa
  grep -F -- " with a time stamp from $tsa_url" "$log" || {
    cat -- "$log" >&2
    echo "The failed package step does not name the time-stamping server $tsa_url" >&2
    exit 1
  }
  if [ -n "$(ls -A -- "$package" 2>/dev/null)" ]; then
    ls -AR -- "$package" >&2
    echo "The package step that failed to time-stamp left files in $package" >&2
    exit 1
  fi
done
# An authority that takes the connection and never answers: with a bound of a few seconds the
# step gives up on it, names it and the bound, leaves nothing in the output folder, and leaves no
# process that still carries its URL. The step is waited for within that bound and a margin;
# should it outlast them, timeout ends it (its process group) and the test fails for it.
bound=3 margin=60
start_tsa silent
log="$work/stamp-silent.log"
started=$SECONDS
status=0
timeout --kill-after=10 "$((bound + margin))" env "${unsetting[@]}" "${signing[@]}" \
  ORVANTA_SIGN_TIMESTAMP_URL="$tsa_url" ORVANTA_SIGN_TIMESTAMP_TIMEOUT="$bound" \
  cmake --build --preset package-plugin >"$log" 2>&1 || status=$?
case "$status" in
  0) echo "Packaging succeeds with a time-stamping server that never answers" >&2
     exit 1 ;;
  124|137)
     cat -- "$log" >&2
     echo "The package step did not end within $((bound + margin)) s against a time-stamping" \
       "server that never answers, with a bound of $bound s on it: it was ended" >&2
     exit 1 ;;
esac
echo "The package step gave up on an authority that never answers after $((SECONDS - started)) s"
grep -F -- " with a time stamp from $tsa_url: no time stamp came within $bound s" "$log" || {
  cat -- "$log" >&2
  echo "The package step that gave up does not name the time-stamping server and the bound" >&2
  exit 1
}
grep -qF -- "tsa.py: connection 1 held, never answered" "$tsa_log" || {
  cat -- "$tsa_log" >&2
  echo "The authority that never answers was never reached" >&2
  exit 1
}
if [ -n "$(ls -A -- "$package" 2>/dev/null)" ]; then
  ls -AR -- "$package" >&2
  echo "The package step that gave up on the time-stamping server left files in $package" >&2
  exit 1
fi
# Every process still running with the authority's URL among its arguments, this check aside.
"$python" - "$tsa_url" <<'PY' || exit 1
import os, sys
url = sys.argv[1].encode()
left = []
for entry in os.listdir("/proc"):
    if not entry.isdigit() or int(entry) == os.getpid():
        continue
    try:
        with open(f"/proc/{entry}/cmdline", "rb") as file:
            arguments = file.read().split(b"\0")
    except OSError:
        continue  # ended meanwhile
    if url in arguments:
        left.append(f"{entry}: " + b" ".join(arguments).decode(errors="replace"))
if left:
    sys.exit("Left running by the package step that gave up on the time-stamping server:\n"
             + "\n".join(left))
PY
stop_tsa
# The misstamping authority's work, made by osslsigncode alone, for the check of a signature.
start_tsa misstamp
misstamp_root="$tsa_root"
osslsigncode sign -pkcs12 "$certificates/signer.p12" -readpass "$certificates/password" \
  -h sha256 -ts "$tsa_url" -in "$executable" -out "$work/misstamped.exe" >"$work/misstamp.log" || {
  cat -- "$work/misstamp.log" >&2
  echo "osslsigncode does not sign with the misstamping authority's time stamp" >&2
  exit 1
}
stop_tsa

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
# unpack PACKAGE FOLDER: the package's archive unpacked into FOLDER; prints its executable.
unpack() {
  local archive
  archive="$(find "$1" -maxdepth 1 -name '*.streamDeckPlugin' -print -quit)"
  mkdir -p -- "$2"
  "$python" -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$archive" "$2"
  find "$2" -path '*/bin/orvanta-plugin.exe' -print -quit
}
unpacked="$(unpack "$work/signed-1" "$work/unpacked")"
osslsigncode verify -CAfile "$certificates/ca.pem" -in "$unpacked" >"$work/verify.log" 2>&1 || {
  cat -- "$work/verify.log" >&2
  echo "osslsigncode verify fails on the signed executable" >&2
  exit 1
}
echo "osslsigncode verify: $(tail -n 1 -- "$work/verify.log")"

echo "-- The time-stamped signature, from its archive"
stamped="$(unpack "$work/stamped" "$work/unpacked-stamped")"
osslsigncode verify -CAfile "$certificates/ca.pem" -TSA-CAfile "$stamp_root" -in "$stamped" \
  >"$work/verify-stamped.log" 2>&1 || {
  cat -- "$work/verify-stamped.log" >&2
  echo "osslsigncode verify fails on the time-stamped executable" >&2
  exit 1
}
# Its status does not tell the time stamp's verdict (2.5 and 2.9): the lines do. 2.9 shows the
# time as "Timestamp time: …", 2.5 as "The signature is timestamped: …".
if ! grep -Eq '^\s*Timestamp Server Signature verification: ok' "$work/verify-stamped.log" ||
   ! grep -E '^\s*(Timestamp time|The signature is timestamped): ' "$work/verify-stamped.log"; then
  cat -- "$work/verify-stamped.log" >&2
  echo "osslsigncode verify does not verify the time stamp or show its time" >&2
  exit 1
fi
"$python" tests/release/signature_test.py \
  --unsigned "$work/unsigned/com.orvanta.launcher.sdPlugin/bin/orvanta-plugin.exe" \
  --signed "$unpacked" --stamped "$stamped" --misstamped "$work/misstamped.exe" \
  --ca-file "$certificates/ca.pem" --tsa-file "$stamp_root" --misstamp-file "$misstamp_root" \
  --signer "$signer" \
  --authority "Common Name: Throwaway time-stamping authority" \
  --stamped-package "$work/stamped" --facts build/package/plugin-facts.json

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
# One byte near the end of the image, outside the signature's table at the very end: flipped
# 4 KiB before the table, which signing leaves alone.
"$python" tests/release/tamper.py before-table "$changed" "$changed"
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
# The time-stamped package is fit to ship, and the check names the time; one whose held digest
# was written over with the changed file's, archived again so that the signature is its only
# fault, is refused for it, also without a CA file.
"${check[@]}" --package "$work/stamped" --ca-file "$certificates/ca.pem" \
  --tsa-file "$stamp_root" >"$work/check-stamped.log" || {
  cat -- "$work/check-stamped.log" >&2
  echo "The check of what ships refuses the time-stamped package" >&2
  exit 1
}
# The signer's name is data, matched as it is; only the time's shape is a pattern.
grep -F -- "signed by $signer, time-stamped " "$work/check-stamped.log" &&
  grep -E -- ", time-stamped [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC by " \
    "$work/check-stamped.log" || {
  cat -- "$work/check-stamped.log" >&2
  echo "The check of what ships does not name the time stamp" >&2
  exit 1
}
cp -a -- "$work/signed-1" "$work/forged"
forged="$work/forged/com.orvanta.launcher.sdPlugin/bin/orvanta-plugin.exe"
"$python" tests/release/tamper.py forged "$unpacked" "$forged"
"$python" package/make-archive.py --source-dir . "$work/forged/com.orvanta.launcher.sdPlugin" \
  "$work/forged/com.orvanta.launcher.streamDeckPlugin"
if "${check[@]}" --package "$work/forged" >"$work/check-forged.log"; then
  echo "The check of what ships accepts a forged executable without a CA file" >&2
  exit 1
fi
if ! grep -F -- "does not verify over the digest it holds" "$work/check-forged.log" ||
   ! grep -qx -- "1 problem(s) in .*" "$work/check-forged.log"; then
  cat -- "$work/check-forged.log" >&2
  echo "The check of what ships refuses the forged package for more, or not for its signature" >&2
  exit 1
fi

echo "-- The signed archive, installed, under Wine"
ORVANTA_PACKAGE_OUTPUT="$work/signed-1" ctest --preset windows-e2e -R UnpackedArchive
echo "-- The time-stamped archive, installed, under Wine"
ORVANTA_PACKAGE_OUTPUT="$work/stamped" ctest --preset windows-e2e -R UnpackedArchive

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
