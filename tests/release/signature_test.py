#!/usr/bin/python3
"""Tests package/signature.py, which the check of what ships calls, on real executables: the
packaged one unsigned, signed by the package step with a throwaway certificate, signed there
with a time stamp from the suite's own authority, signed by osslsigncode with a time stamp of
other data from a misstamping authority, and copies with one fault each. Then the check of what
ships as a program, on the time-stamped package, with and without the CA and TSA files.

    signature_test.py --unsigned EXE --signed EXE --stamped EXE --misstamped EXE
                      --ca-file FILE --tsa-file FILE --misstamp-file FILE
                      --signer SUBJECT --authority SUBJECT
                      --stamped-package FOLDER --facts FILE

The TSA files are the roots of the two authorities; SUBJECT is a certificate's subject as the
check writes it ("Common Name: …"). The stamped package is the package step's output folder
with the time-stamped executable; FILE is the package build's plugin-facts.json.
"""
import argparse
import itertools
import re
import subprocess
import sys
import tempfile
from datetime import datetime, timezone
from pathlib import Path

from asn1crypto import cms, pem

# The packaging code's modules, imported as every program outside package/ imports them; tamper.py
# is beside this file, on the path Python gives a program.
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "package"))
import signature  # noqa: E402
import tamper  # noqa: E402
from failure import Failure  # noqa: E402

EXTRACTED = itertools.count()  # numbers the signatures read, each into a file of its own
# The words that follow a subject whose chain was not judged, as the documentation writes them.
UNJUDGED = " (chain not checked)"


def run(*command, cwd=None):
    done = subprocess.run([str(part) for part in command], cwd=cwd, capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise Failure(f"{command[0]} {command[1]} failed:\n{done.stdout}{done.stderr}")
    return done


def read_signature(executable, work):
    extracted = work / f"signature-{next(EXTRACTED)}.pem"
    run("osslsigncode", "extract-signature", "-pem", "-in", executable, "-out", extracted)
    return cms.ContentInfo.load(pem.unarmor(extracted.read_bytes())[2])


def other_authority(work):
    """A CA of its own, which issued none of the certificates the package step used. Its keys,
    and those of the certificates it issues, are ECDSA keys, quick to make."""
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
        "-nodes", "-days", "2",
        "-subj", "/CN=Another throwaway CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign", "-keyout", "other.key", "-out", "other.pem",
        cwd=work)
    return work / "other.pem"


def signed_by_other(unsigned, work, name, request, extensions=""):
    """The unsigned executable signed as NAME.exe by a certificate that the other CA issued,
    from the certificate request made by `request(key, csr)` in `work`."""
    (work / f"{name}.ext").write_text("basicConstraints=CA:FALSE\n"
                                      "keyUsage=critical,digitalSignature\n"
                                      "extendedKeyUsage=codeSigning\n" + extensions)
    (work / "password").write_text("throwaway\n")
    run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
        "-out", f"{name}.key", cwd=work)
    request(f"{name}.key", f"{name}.csr")
    run("openssl", "x509", "-req", "-days", "2", "-in", f"{name}.csr", "-CA", "other.pem",
        "-CAkey", "other.key", "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=work)
    run("openssl", "pkcs12", "-export", "-inkey", f"{name}.key", "-in", f"{name}.pem",
        "-certfile", "other.pem", "-passout", "file:password", "-out", f"{name}.p12", cwd=work)
    run("osslsigncode", "sign", "-pkcs12", f"{name}.p12", "-readpass", "password",
        "-h", "sha256", "-in", unsigned, "-out", f"{name}.exe", cwd=work)
    return work / f"{name}.exe"


def impostor(unsigned, signed, work):
    """The unsigned executable signed by another CA's certificate with the signer's subject:
    the request copies the genuine certificate's subject onto a key of its own."""
    signed_data = read_signature(signed, work)["content"]
    genuine = signature.named_certificate(signed_data, signed_data["signer_infos"][0])
    (work / "genuine.pem").write_bytes(pem.armor("CERTIFICATE", genuine.dump()))
    return signed_by_other(unsigned, work, "impostor", lambda key, csr: run(
        "openssl", "x509", "-x509toreq", "-in", "genuine.pem", "-key", key, "-out", csr,
        cwd=work))


def naming_a_revocation_list(unsigned, work):
    """The unsigned executable signed by a certificate of the other CA that names a revocation
    list at an address nobody serves (the discard port of this machine)."""
    return signed_by_other(unsigned, work, "revocable", lambda key, csr: run(
        "openssl", "req", "-new", "-key", key, "-subj", "/CN=Revocable", "-out", csr,
        cwd=work), "crlDistributionPoints=URI:http://127.0.0.1:9/revoked.crl\n")


def told_stamp_time(executable, ca_file, tsa_file):
    """The time of the signature's stamp, as `osslsigncode verify` shows it (2.5 and 2.9 put
    it on lines of their own kinds, in the same form)."""
    told = subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca_file), "-TSA-CAfile",
                           str(tsa_file), "-in", str(executable)], capture_output=True,
                          text=True).stdout
    found = re.search(r"^\s*(?:Timestamp time|The signature is timestamped): (.+ GMT)$", told,
                      re.M)
    if not found:
        raise Failure(f"osslsigncode shows no time stamp on {executable}:\n{told}")
    return datetime.strptime(found[1], "%b %d %H:%M:%S %Y GMT").replace(tzinfo=timezone.utc)


def shipcheck_faults(package, facts, ca_file, tsa_file, other_tsa_file, by, at):
    """The check of what ships, as a program, on the time-stamped package: it takes the CA and
    TSA files it is given to the check of the signature, whose line on the executable ends as
    that check says (the chains judged or "(chain not checked)"); a TSA file of another
    authority fails it."""
    command = [sys.executable, str(Path(signature.__file__).with_name("shipcheck.py")),
               "--package", str(package), "--facts", str(facts), "--require-version-resource"]
    # (the options, the status, the end of the executable's line or a problem's words)
    cases = [
        (["--ca-file", ca_file, "--tsa-file", tsa_file], 0, by + at),
        (["--ca-file", ca_file], 0, by + at + UNJUDGED),
        ([], 0, by + UNJUDGED + at + UNJUDGED),
        (["--ca-file", ca_file, "--tsa-file", other_tsa_file], 1,
         f"does not verify against the TSA file {other_tsa_file}"),
    ]
    faults = []
    for options, status, words in cases:
        run = subprocess.run(command + [str(option) for option in options],
                             capture_output=True, text=True)
        lines = run.stdout.splitlines()
        said = (any(line.endswith(", " + words) for line in lines
                    if line.startswith("bin/orvanta-plugin.exe: PE32+ "))
                if status == 0 else any(words in line for line in lines))
        if run.returncode != status or not said:
            faults.append(f"shipcheck.py {' '.join(map(str, options))}: status "
                          f"{run.returncode}, expected {status} with {words!r}:\n"
                          f"{run.stdout}{run.stderr}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for option in ("--unsigned", "--signed", "--stamped", "--misstamped", "--ca-file",
                   "--tsa-file", "--misstamp-file", "--stamped-package", "--facts"):
        parser.add_argument(option, type=Path, required=True)
    parser.add_argument("--signer", required=True)
    parser.add_argument("--authority", required=True)
    arguments = parser.parse_args()
    unsigned, signed, stamped, misstamped, ca_file, tsa_file, misstamp_file = (
        path.resolve() for path in (arguments.unsigned, arguments.signed, arguments.stamped,
                                    arguments.misstamped, arguments.ca_file, arguments.tsa_file,
                                    arguments.misstamp_file))

    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        changed, forged, stripped = work / "changed.exe", work / "forged.exe", work / "none.exe"
        tamper.changed_in_code(signed, changed)
        tamper.forged(signed, forged)
        run("osslsigncode", "remove-signature", "-in", signed, "-out", stripped)
        other = other_authority(work)
        someone = impostor(unsigned, signed, work)
        revocable = naming_a_revocation_list(unsigned, work)

        by, unjudged = f"signed by {arguments.signer}", UNJUDGED
        at, misstamped_at = (
            ", time-stamped " + told_stamp_time(executable, ca_file, trusted).strftime(
                "%Y-%m-%d %H:%M:%S UTC") + f" by {arguments.authority}"
            for executable, trusted in ((stamped, tsa_file), (misstamped, misstamp_file)))
        forgery = "its signer's signature does not verify over the digest it holds"
        # (what, executable, CA file, TSA file, text, words of the one problem or None)
        cases = [
            ("unsigned", unsigned, ca_file, None, "unsigned", None),
            ("the genuine signature, chain checked", signed, ca_file, None, by, None),
            ("the genuine signature, no CA file", signed, None, None, by + unjudged, None),
            ("the genuine signature, a CA file that did not issue it", signed, other, None, by,
             "does not verify against the CA file"),
            ("one code byte changed", changed, ca_file, None, by,
             "was changed after it was signed"),
            ("one code byte changed, no CA file", changed, None, None, by + unjudged,
             "was changed after it was signed"),
            ("that change with the held digest rewritten", forged, ca_file, None, by, forgery),
            ("that change with the held digest rewritten, no CA file", forged, None, None,
             by + unjudged, forgery),
            ("another CA's certificate with the signer's subject", someone, ca_file, None, by,
             "does not verify against the CA file"),
            ("another CA's certificate with the signer's subject, no CA file", someone, None,
             None, by + unjudged, None),
            ("a certificate naming a revocation list: nothing is fetched", revocable, other,
             None, "signed by Common Name: Revocable", None),
            ("signature removed", stripped, ca_file, None, "unsigned", None),
            ("time-stamped", stamped, ca_file, tsa_file, by + at, None),
            ("time-stamped, no CA or TSA file", stamped, None, None,
             by + unjudged + at + unjudged, None),
            ("time-stamped by an authority the TSA file does not hold", stamped, ca_file, other,
             by + at, "time stamp of"),
            ("a time stamp of other data", misstamped, ca_file, misstamp_file,
             by + misstamped_at, "time stamp of"),
            ("a time stamp of other data, no TSA file", misstamped, ca_file, None,
             by + misstamped_at + unjudged, "time stamp of"),
            ("a CA file that is not there", signed, work / "missing.pem", None, by,
             "does not exist"),
            ("a TSA file that is not there", stamped, ca_file, work / "missing.pem", by,
             "does not exist"),
        ]
        faults = []
        for what, executable, ca, tsa, text, problem in cases:
            said, problems = signature.describe(str(executable), str(ca) if ca else None,
                                                str(tsa) if tsa else None)
            wanted = [] if problem is None else [problem]
            if said != text or len(problems) != len(wanted) or not all(
                    word in found for word, found in zip(wanted, problems)):
                faults.append(f"{what}: said {said!r} with problems {problems}, expected "
                              f"{text!r} with {wanted or 'none'}")
        # The command line says the same, and fails on a problem alone.
        for executable, status in ((forged, 1), (signed, 0)):
            command = subprocess.run([sys.executable, signature.__file__, str(executable)],
                                     capture_output=True, text=True)
            if command.returncode != status or not command.stdout.startswith(by + unjudged):
                faults.append(f"signature.py {executable.name}: status {command.returncode}, "
                              f"printed {command.stdout!r}")
        # Removing the signature gives back the bytes that were signed.
        if stripped.read_bytes() != unsigned.read_bytes():
            faults.append("osslsigncode remove-signature does not give back the unsigned bytes")
        faults += shipcheck_faults(arguments.stamped_package, arguments.facts, ca_file,
                                   tsa_file, misstamp_file, by, at)
    if faults:
        sys.exit("\n".join(faults))
    print(f"signature.py: {len(cases)} cases as expected")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        sys.exit(failure.line("signature_test.py"))
