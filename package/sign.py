#!/usr/bin/python3
"""Signs the packaged executable when the maintainer names a code-signing certificate.

    sign.py [--source-dir DIR] [--certificate P12] [--password-file FILE]
            [--timestamp-url URL] [--timestamp-timeout SECONDS] [--record FILE]
            [--package-folder DIR] EXECUTABLE

The certificate is a PKCS#12 file and its password is in a file of its own; each is taken from
its option, or, when that is empty, from the environment (ORVANTA_SIGN_PKCS12,
ORVANTA_SIGN_PASSWORD_FILE, ORVANTA_SIGN_TIMESTAMP_URL, ORVANTA_SIGN_TIMESTAMP_TIMEOUT), so that
a workflow that takes no cache settings can sign. Without a certificate nothing is done and
EXECUTABLE stays as it is.

EXECUTABLE, the installed copy (the build tree's stays unsigned), is replaced by its signed form:
osslsigncode, SHA-256, the signing time from SOURCE_DATE_EPOCH or the last commit (sourcedate.py).
The same executable, certificate and osslsigncode version then give the same bytes, as long as
the key's signature scheme is deterministic (RSA; ECDSA is not) and no time-stamping server is
named. The password goes to osslsigncode as a file name (-readpass): it never appears on a
command line, in the output or in the build tree.

With a time-stamping server, osslsigncode asks it for an RFC 3161 time stamp over the signature;
a server that cannot be reached or gives no time stamp fails the signing, and the message names
its URL. osslsigncode (2.9) has no time-out of its own and waits as long as a server holds the
connection open, so its run is bounded: when the time-stamp timeout (whole seconds,
DEFAULT_TIMESTAMP_TIMEOUT when none is given) runs out, osslsigncode is killed with all it
started, and the signing fails with a message that names the URL and the bound. What
osslsigncode made is then held to the check of a signature (signature.py, with no CA file):
osslsigncode takes a server's time stamp without checking that it stamps this signature, and a
stamp that does not verify fails the signing too.

--record FILE gets the signing tool and its version ("osslsigncode 2.9") when the executable is
signed, and is removed when it is not: the bill of materials names the tool from it.
--package-folder DIR, the plugin folder that holds EXECUTABLE, is removed whole when signing was
asked for and fails, so that no unsigned executable is left where a signed one was asked for.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
from failure import Failure  # noqa: E402
from sourcedate import source_date_epoch  # noqa: E402

PROGRAM = "sign.py"
DEFAULT_TIMESTAMP_TIMEOUT = 60  # seconds: a server that answers at all does so within a few


def setting(given, variable):
    return given or os.environ.get(variable, "")


def tool_version():
    """osslsigncode's version, from the first line of `osslsigncode --version`."""
    try:
        result = subprocess.run(["osslsigncode", "--version"], capture_output=True, text=True)
    except FileNotFoundError:
        raise Failure("osslsigncode is not installed (tools/install-deps.sh sign)")
    first = (result.stdout or result.stderr).splitlines()[:1]
    found = re.match(r"osslsigncode (\S+?),? ", first[0] + " ") if first else None
    if not found:
        raise Failure(f"cannot tell the version of osslsigncode from {first!r}")
    return found[1]


def timeout_setting(given):
    """The time-stamp timeout in seconds: the option, else the environment, else the default."""
    text = setting(given, "ORVANTA_SIGN_TIMESTAMP_TIMEOUT").strip()
    if not text:
        return DEFAULT_TIMESTAMP_TIMEOUT
    if not re.fullmatch(r"[0-9]+", text) or int(text) == 0:
        raise Failure(f"the time-stamp timeout {text!r} is no whole number of seconds above 0 "
                      "(ORVANTA_SIGN_TIMESTAMP_TIMEOUT)")
    return int(text)


def run_bounded(command, seconds):
    """Runs COMMAND in a session of its own for SECONDS at most (None: no bound) and returns
    (status, output), the status None when the time ran out. However this ends (the time out, or
    a signal that ends this script), a command still running is killed with its whole group, what
    it started included, and reaped."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=seconds)
        return process.returncode, output
    except subprocess.TimeoutExpired:
        return None, ""
    finally:
        # Not reaped yet, so its id is still its group's: nothing else can hold it.
        if process.returncode is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source-dir", help="the checkout whose last commit dates the signature")
    parser.add_argument("--certificate", default="", help="PKCS#12 file (ORVANTA_SIGN_PKCS12)")
    parser.add_argument("--password-file", default="",
                        help="file holding its password (ORVANTA_SIGN_PASSWORD_FILE)")
    parser.add_argument("--timestamp-url", default="",
                        help="RFC 3161 time-stamping server (ORVANTA_SIGN_TIMESTAMP_URL)")
    parser.add_argument("--timestamp-timeout", default="",
                        help="seconds to wait for that server, "
                             f"{DEFAULT_TIMESTAMP_TIMEOUT} by default "
                             "(ORVANTA_SIGN_TIMESTAMP_TIMEOUT)")
    parser.add_argument("--record", help="file that names the signing tool when signed")
    parser.add_argument("--package-folder",
                        help="the folder holding EXECUTABLE, removed when signing fails")
    parser.add_argument("executable")
    arguments = parser.parse_args()
    # Ended from outside (the build interrupted), it ends osslsigncode too, and cleans up.
    def ended(received, frame):
        raise Failure(f"ended by signal {received}")

    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, ended)
    folder = arguments.package_folder
    if folder and os.path.commonpath([os.path.abspath(folder),
                                      os.path.abspath(arguments.executable)]) \
            != os.path.abspath(folder):
        sys.exit(f"{PROGRAM}: {arguments.executable} is not in the package folder {folder}")
    try:
        sign(arguments)
    except Failure as failure:
        said = failure.line(PROGRAM)
        if folder and os.path.isdir(folder):
            shutil.rmtree(folder)
            said += f"\n{PROGRAM}: removed {folder}, which held the executable unsigned"
        sys.exit(said)


def sign(arguments):
    certificate = setting(arguments.certificate, "ORVANTA_SIGN_PKCS12")
    password_file = setting(arguments.password_file, "ORVANTA_SIGN_PASSWORD_FILE")
    timestamp_url = setting(arguments.timestamp_url, "ORVANTA_SIGN_TIMESTAMP_URL")
    timeout = timeout_setting(arguments.timestamp_timeout)
    if not certificate:
        if password_file or timestamp_url:
            raise Failure("a password file or time-stamping server is named, but no "
                          "certificate (ORVANTA_SIGN_PKCS12)")
        if arguments.record and os.path.exists(arguments.record):
            os.remove(arguments.record)
        return
    if not password_file:
        raise Failure(f"the certificate {certificate} is named without the file holding its "
                      "password (ORVANTA_SIGN_PASSWORD_FILE)")
    for name, path in (("certificate", certificate), ("password file", password_file)):
        if not os.path.isabs(path) or not os.path.isfile(path):
            raise Failure(f"the {name} {path} is no file named by its absolute path")

    version = tool_version()
    epoch = source_date_epoch(arguments.source_dir)
    signed = arguments.executable + ".signed"
    command = ["osslsigncode", "sign", "-pkcs12", certificate, "-readpass", password_file,
               "-h", "sha256", "-time", str(epoch)]
    if timestamp_url:
        command += ["-ts", timestamp_url]
    stamped = f" with a time stamp from {timestamp_url}" if timestamp_url else ""
    status = None
    try:
        status, output = run_bounded(command + ["-in", arguments.executable, "-out", signed],
                                     timeout if timestamp_url else None)
    finally:
        if status != 0 and os.path.exists(signed):
            os.remove(signed)
    if status is None:
        raise Failure(f"osslsigncode {version} could not sign {arguments.executable}"
                      f"{stamped}: no time stamp came within {timeout} s "
                      "(ORVANTA_SIGN_TIMESTAMP_TIMEOUT), and osslsigncode was ended")
    if status != 0:
        raise Failure(f"osslsigncode {version} could not sign {arguments.executable}"
                      f"{stamped}:\n" + output)
    # Only now: an unsigned package needs neither asn1crypto nor the check's tools.
    from signature import describe
    _, problems = describe(signed)
    if problems:
        os.remove(signed)
        raise Failure(f"osslsigncode {version} signed {arguments.executable}{stamped}, "
                      "but the signature does not hold:\n" + "\n".join(problems))
    shutil.copymode(arguments.executable, signed)
    os.replace(signed, arguments.executable)
    if arguments.record:
        with open(arguments.record, "w", encoding="utf-8", newline="\n") as file:
            file.write(f"osslsigncode {version}\n")
    print(f"Signed {arguments.executable} with osslsigncode {version}")


if __name__ == "__main__":
    main()
