#!/usr/bin/python3
"""Tells who signed a Windows executable, and whether the signature holds.

    signature.py [--ca-file FILE] EXECUTABLE

prints "signed by <subject>" or "unsigned", then one line per problem, and ends with status 1
when there is a problem. describe() does the same for the check of what ships.

An executable is signed when its PE header has a certificate table (read with pefile). The
signer is the certificate that the signature's first SignerInfo names (the PKCS#7 read with
asn1crypto, as `osslsigncode extract-signature` gives it). `osslsigncode verify` then proves
that the digest the signature holds is the file's digest, so a file changed after signing
fails. The certificate chain is checked against the CA file given, and only against it: without
one, nothing is trusted and the chain is not judged, which leaves the digest check.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

try:
    import pefile
    from asn1crypto import cms, pem
except ImportError as missing:
    sys.exit(f"signature.py: Python's {missing.name} module is missing: tools/install-deps.sh "
             "sign installs it (python3-pefile, python3-asn1crypto)")

UNSIGNED = "unsigned"


def certificate_table_size(executable):
    image = pefile.PE(executable, fast_load=True)
    try:
        entry = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
        return image.OPTIONAL_HEADER.DATA_DIRECTORY[entry].Size
    finally:
        image.close()


def signer_subject(signature_pem):
    """The subject of the certificate that the first SignerInfo of a PKCS#7 names."""
    _, _, der = pem.unarmor(signature_pem)
    signed_data = cms.ContentInfo.load(der)["content"]
    signer = signed_data["signer_infos"][0]["sid"]
    if signer.name != "issuer_and_serial_number":
        raise ValueError("the signer is named by a key identifier, not by issuer and serial")
    issuer, serial = signer.chosen["issuer"], signer.chosen["serial_number"].native
    for choice in signed_data["certificates"]:
        certificate = choice.chosen
        if certificate.issuer == issuer and certificate.serial_number == serial:
            return certificate.subject.human_friendly
    raise ValueError("the signature does not hold its signer's certificate")


def osslsigncode(*arguments):
    try:
        return subprocess.run(["osslsigncode", *arguments], capture_output=True, text=True)
    except FileNotFoundError:
        sys.exit("signature.py: osslsigncode, which reads and verifies a signature, is not "
                 "installed: tools/install-deps.sh sign installs it")


def digests(output):
    """The digest the signature holds and the one osslsigncode calculated from the file."""
    found = {kind: re.search(rf"^{kind} message digest\s*:\s*([0-9A-Fa-f]+)", output, re.M)
             for kind in ("Current", "Calculated")}
    return tuple(match[1].upper() if match else None for match in found.values())


def describe(executable, ca_file=None):
    """("signed by <subject>" or "unsigned", [problem, ...]) for a PE executable."""
    try:
        if certificate_table_size(executable) == 0:
            return UNSIGNED, []
    except (OSError, pefile.PEFormatError) as error:
        return UNSIGNED, [f"{executable} is no readable PE file: {error}"]

    with tempfile.TemporaryDirectory() as work:
        extracted = os.path.join(work, "signature.pem")
        result = osslsigncode("extract-signature", "-pem", "-in", executable, "-out", extracted)
        if result.returncode != 0:
            return "signed", [f"the signature of {executable} cannot be read:\n"
                              + result.stdout + result.stderr]
        with open(extracted, "rb") as file:
            signature = file.read()
    try:
        text = f"signed by {signer_subject(signature)}"
    except ValueError as error:
        return "signed", [f"the signature of {executable} names no signer: {error}"]

    problems = []
    if ca_file and not os.path.isfile(ca_file):
        return text, [f"the CA file {ca_file} does not exist"]
    # An empty trust store when no CA file is given, never the system's.
    verified = osslsigncode("verify", "-CAfile", ca_file or os.devnull, "-in", executable)
    output = verified.stdout + verified.stderr
    held, calculated = digests(output)
    if not held or not calculated:
        problems.append(f"osslsigncode verify told no digests for {executable}:\n{output}")
    elif held != calculated:
        problems.append(f"{executable} was changed after it was signed: the signature holds the "
                        f"digest {held}, the file's is {calculated}")
    elif ca_file and verified.returncode != 0:
        reasons = [line.strip() for line in output.splitlines()
                   if re.search(r"error|failed", line, re.I)]
        problems.append(f"the signature of {executable} does not verify against the CA file "
                        f"{ca_file}: " + "; ".join(reasons))
    return text, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ca-file", help="the CA certificates that the signer's chain must reach")
    parser.add_argument("executable")
    arguments = parser.parse_args()
    text, problems = describe(arguments.executable, arguments.ca_file)
    print(text)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
