#!/usr/bin/python3
"""Tests package/signature.py, which the check of what ships calls, on real executables: the
packaged one unsigned, the same signed with a throwaway certificate, and copies of the signed
one with one fault each.

    signature_test.py UNSIGNED_EXE SIGNED_EXE CA_FILE SIGNER_NAME
"""
import subprocess
import sys
import tempfile
from pathlib import Path

import pefile

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "package"))
import signature  # noqa: E402


def changed_in_code(source, target):
    """A copy of the executable with one bit of its code section flipped."""
    image = pefile.PE(str(source), fast_load=True)
    code = next(s for s in image.sections if s.Name.rstrip(b"\0") == b".text")
    offset = code.PointerToRawData + code.SizeOfRawData // 2
    image.close()
    data = bytearray(source.read_bytes())
    data[offset] ^= 0x01
    target.write_bytes(data)


def other_ca(work):
    """A CA of its own, which did not issue the signer's certificate."""
    key, certificate = work / "other.key", work / "other.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Another throwaway CA", "-keyout", str(key),
                    "-out", str(certificate)], check=True, capture_output=True)
    return certificate


def main():
    unsigned, signed, ca_file = (Path(argument) for argument in sys.argv[1:4])
    signer = sys.argv[4]
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        changed = work / "changed.exe"
        changed_in_code(signed, changed)
        stripped = work / "stripped.exe"
        subprocess.run(["osslsigncode", "remove-signature", "-in", str(signed),
                        "-out", str(stripped)], check=True, capture_output=True)
        wrong_ca = other_ca(work)
        # (what, executable, CA file, text, words of the one problem or None for none)
        cases = [
            ("unsigned", unsigned, ca_file, "unsigned", None),
            ("signed, chain checked", signed, ca_file, f"signed by {signer}", None),
            ("signed, no CA file: the chain is not judged", signed, None,
             f"signed by {signer}", None),
            ("signed, by a CA the file does not hold", signed, wrong_ca, f"signed by {signer}",
             "does not verify against the CA file"),
            ("one bit changed after signing", changed, ca_file, f"signed by {signer}",
             "was changed after it was signed"),
            ("one bit changed, no CA file", changed, None, f"signed by {signer}",
             "was changed after it was signed"),
            ("signature removed", stripped, ca_file, "unsigned", None),
            ("a CA file that is not there", signed, work / "missing.pem",
             f"signed by {signer}", "does not exist"),
        ]
        faults = []
        for what, executable, ca, text, problem in cases:
            said, problems = signature.describe(str(executable), str(ca) if ca else None)
            wanted = [] if problem is None else [problem]
            if said != text or len(problems) != len(wanted) or not all(
                    word in found for word, found in zip(wanted, problems)):
                faults.append(f"{what}: said {said!r} with problems {problems}, expected "
                              f"{text!r} with {wanted or 'none'}")
        # The command line says the same and fails on a problem.
        run = subprocess.run([sys.executable, signature.__file__, "--ca-file", str(ca_file),
                              str(changed)], capture_output=True, text=True)
        if run.returncode != 1 or not run.stdout.startswith(f"signed by {signer}\n"):
            faults.append(f"signature.py on the changed file: status {run.returncode}, "
                          f"printed {run.stdout!r}")
        # Removing the signature gives back the bytes that were signed.
        if stripped.read_bytes() != unsigned.read_bytes():
            faults.append("osslsigncode remove-signature does not give back the unsigned bytes")
    if faults:
        sys.exit("\n".join(faults))
    print(f"signature.py: {len(cases)} cases as expected")


if __name__ == "__main__":
    main()
