#!/usr/bin/python3
"""Tells who signed a Windows executable and when, and whether the signature holds.

    signature.py [--ca-file FILE] [--tsa-file FILE] EXECUTABLE

prints "unsigned" or "signed by <subject>", followed for each RFC 3161 time stamp by
", time-stamped <time> by <subject>"; a subject whose certificate chain was not judged is
followed by "(chain not checked)". Then one line per problem, and status 1 when there is one.
describe() does the same for the check of what ships.

An executable is signed when its PE header has a certificate table (executable.py). Its
signature, the PKCS#7 that `osslsigncode extract-signature` gives (read with asn1crypto), holds
the file's digest and is signed by the certificate its first SignerInfo names. It holds when:

1. the digest it holds is the file's, as `osslsigncode verify` calculates it (else the file was
   changed after signing);
2. the signer's signature verifies, with the signer's certificate from the signature, over what
   it signs, the content that holds that digest (`openssl smime -verify -noverify`): a digest
   written over the signed one fails here;
3. with a CA file, `osslsigncode verify` builds the signer's chain to a certificate of that file
   and succeeds; without one the chain is not judged, and no other CA is ever trusted (anyone
   can make a certificate that names the publisher: only the CA file tells it from theirs);
4. each time stamp verifies (`openssl ts -verify`, as of the time it states): its authority's
   signature, and that it stamps this signature's value; its authority's chain reaches the TSA
   file, or, without one, is not judged (the certificates the stamp carries are taken as they
   are);
5. it carries no counter-signature of the older Authenticode kind, which this check cannot
   verify (the package step never makes one).

Revocation is not judged: no certificate list is fetched, whatever URL a certificate names.
"""
import argparse
import functools
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written beside the sources
from failure import Failure  # noqa: E402

# Its failures are its own, in its own name, whichever program checks a signature.
PROGRAM = "signature.py"
try:
    from executable import NotAnExecutable, read as read_executable
    from asn1crypto import cms, core, pem, tsp  # tsp: cms then reads the content of a time stamp
except ImportError as missing:
    _missing = Failure(f"Python's {missing.name} module is missing: tools/install-deps.sh sign "
                       "installs it (python3-pefile, python3-asn1crypto)", PROGRAM)
    if __name__ != "__main__":
        raise _missing from None
    sys.exit(_missing.line(PROGRAM))  # the program itself, before its main can run

UNSIGNED = "unsigned"
NOT_JUDGED = " (chain not checked)"


def named_certificate(signed_data, signer_info):
    """The certificate of `signed_data` that `signer_info` names by issuer and serial."""
    signer = signer_info["sid"]
    if signer.name != "issuer_and_serial_number":
        raise ValueError("the signer is named by a key identifier, not by issuer and serial")
    issuer, serial = signer.chosen["issuer"], signer.chosen["serial_number"].native
    for choice in signed_data["certificates"]:
        certificate = choice.chosen
        if certificate.issuer == issuer and certificate.serial_number == serial:
            return certificate
    raise ValueError("the signature does not hold its signer's certificate")


def run(*command):
    try:
        return subprocess.run(command, capture_output=True, text=True)
    except FileNotFoundError:
        raise Failure(f"{command[0]}, which reads and verifies a signature, is not installed: "
                      "tools/install-deps.sh sign installs it", PROGRAM) from None


@functools.lru_cache(maxsize=None)
def offline_options():
    """osslsigncode 2.9 fetches the certificate lists that the certificates name, from
    wherever they point, unless told not to; 2.5 fetches nothing and knows no such option."""
    told = run("osslsigncode", "--help")
    return ["-ignore-crl"] if "-ignore-crl" in told.stdout + told.stderr else []


def digests(output):
    """The digest the signature holds and the one osslsigncode calculated from the file."""
    found = {kind: re.search(rf"^{kind} message digest\s*:\s*([0-9A-Fa-f]+)", output, re.M)
             for kind in ("Current", "Calculated")}
    return tuple(match[1].upper() if match else None for match in found.values())


def reasons(output):
    """The lines of a tool's output that say what failed; OpenSSL's error queue lines
    (process:error:code:library:function:reason:file:line:data) by their reason and data."""
    said = []
    for line in output.splitlines():
        queued = re.match(r"[0-9A-Fa-f]+:error:[0-9A-Fa-f]+:[^:]*:[^:]*:([^:]*):[^:]*:\d+:(.*)",
                          line)
        if queued:
            said.append(queued[1] + (f" ({queued[2]})" if queued[2] else ""))
        elif re.search(r"error|fail", line, re.I):
            said.append(line.strip())
    return "; ".join(said) or output.strip()


def write_certificates(path, signed_data):
    with open(path, "wb") as file:
        for choice in signed_data["certificates"]:
            file.write(pem.armor("CERTIFICATE", choice.chosen.dump()))


def time_stamps(signer_info):
    """The RFC 3161 time-stamp tokens among the unsigned attributes, and whether another kind
    of counter-signature is there."""
    tokens, other = [], False
    attributes = signer_info["unsigned_attrs"]
    if isinstance(attributes, core.Void):  # none at all
        return tokens, other
    for attribute in attributes:
        kind = attribute["type"].native
        if kind == "microsoft_time_stamp_token":
            tokens += list(attribute["values"])
        elif kind == "counter_signature":
            other = True
    return tokens, other


def stamp_problems(executable, token, signature_value, tsa_file, work):
    """(", time-stamped <time> by <subject>[ (chain not checked)]", [problem, ...])"""
    try:
        stamped = token["content"]
        tst_info = stamped["encap_content_info"]["content"].parsed
        if not isinstance(tst_info, tsp.TSTInfo):
            raise ValueError("it holds no TSTInfo")
        when = tst_info["gen_time"].native
        authority = named_certificate(stamped, stamped["signer_infos"][0])
    except (ValueError, KeyError, TypeError, AttributeError) as error:
        return ", time-stamped", [f"the time stamp of {executable} cannot be read: {error}"]
    text = (f", time-stamped {when.strftime('%Y-%m-%d %H:%M:%S UTC')} by "
            f"{authority.subject.human_friendly}" + ("" if tsa_file else NOT_JUDGED))
    token_file, data, carried = (os.path.join(work, name)
                                 for name in ("token.der", "signature.bin", "carried.pem"))
    with open(token_file, "wb") as file:
        file.write(token.dump())
    with open(data, "wb") as file:
        file.write(signature_value)
    if tsa_file:
        trust = ["-CAfile", tsa_file]
    else:
        write_certificates(carried, stamped)
        trust = ["-CAfile", carried, "-partial_chain"]
    verified = run("openssl", "ts", "-verify", "-token_in", "-in", token_file, "-data", data,
                   *trust, "-attime", str(int(when.timestamp())))
    if verified.returncode == 0:
        return text, []
    against = f"the TSA file {tsa_file}" if tsa_file else "the certificates it carries"
    return text, [f"the time stamp of {executable} does not verify against {against}: "
                  + reasons(verified.stdout + verified.stderr)]


def describe(executable, ca_file=None, tsa_file=None):
    """("signed by <subject>…" or "unsigned", [problem, ...]) for a PE executable."""
    try:
        if read_executable(executable).certificate_table()[1] == 0:
            return UNSIGNED, []
    except (OSError, NotAnExecutable) as error:
        return UNSIGNED, [f"{executable} is no readable PE file: {error}"]

    with tempfile.TemporaryDirectory() as work:
        extracted = os.path.join(work, "signature.pem")
        result = run("osslsigncode", "extract-signature", "-pem", "-in", executable,
                     "-out", extracted)
        if result.returncode != 0:
            return "signed", [f"the signature of {executable} cannot be read:\n"
                              + result.stdout + result.stderr]
        try:
            _, _, der = pem.unarmor(Path(extracted).read_bytes())
            signed_data = cms.ContentInfo.load(der)["content"]
            signer_info = signed_data["signer_infos"][0]
            subject = named_certificate(signed_data, signer_info).subject.human_friendly
            content = signed_data["encap_content_info"]["content"].contents
        except (ValueError, KeyError, TypeError, AttributeError) as error:
            return "signed", [f"the signature of {executable} names no signer: {error}"]
        text = f"signed by {subject}" + ("" if ca_file else NOT_JUDGED)
        for name, path in (("CA file", ca_file), ("TSA file", tsa_file)):
            if path and not os.path.isfile(path):
                return text, [f"the {name} {path} does not exist"]

        # Never the system's bundle: an empty trust store where no file is given.
        verified = run("osslsigncode", "verify", *offline_options(),
                       "-CAfile", ca_file or os.devnull, "-TSA-CAfile", tsa_file or os.devnull,
                       "-in", executable)
        output = verified.stdout + verified.stderr
        held, calculated = digests(output)
        if not held or not calculated:
            return text, [f"osslsigncode verify told no digests for {executable}:\n{output}"]
        if held != calculated:
            return text, [f"{executable} was changed after it was signed: the signature holds "
                          f"the digest {held}, the file's is {calculated}"]

        # Authenticode signs the content's value, without its tag and length.
        signed_content = os.path.join(work, "content.bin")
        Path(signed_content).write_bytes(content)
        own = run("openssl", "smime", "-verify", "-noverify", "-binary", "-inform", "PEM",
                  "-in", extracted, "-content", signed_content, "-out", os.devnull)
        if own.returncode != 0:
            return text, [f"the signature of {executable} does not hold: its signer's signature "
                          "does not verify over the digest it holds ("
                          + reasons(own.stdout + own.stderr) + ")"]

        problems = []
        if ca_file and verified.returncode != 0:
            problems.append(f"the signature of {executable} does not verify against the CA "
                            f"file {ca_file}: " + reasons(output))
        tokens, other = time_stamps(signer_info)
        if other:
            problems.append(f"{executable} carries a counter-signature that is no RFC 3161 "
                            "time stamp, which this check does not verify")
        for token in tokens:
            said, found = stamp_problems(executable, token, signer_info["signature"].native,
                                         tsa_file, work)
            text += said
            problems += found
    return text, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ca-file", help="the CA certificates that the signer's chain must reach")
    parser.add_argument("--tsa-file",
                        help="the CA certificates that a time stamp's chain must reach")
    parser.add_argument("executable")
    arguments = parser.parse_args()
    try:
        text, problems = describe(arguments.executable, arguments.ca_file, arguments.tsa_file)
    except Failure as failure:
        sys.exit(failure.line(PROGRAM))
    print(text)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
