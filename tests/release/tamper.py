#!/usr/bin/python3
"""Copies of a signed executable with one fault each, for the tests of the signature check.

    tamper.py changed|forged SIGNED COPY

changed: one bit of the code section flipped, after signing.
forged:  the same, and the digest that the signature holds (32 bytes in the certificate table)
         overwritten with the changed file's, as `osslsigncode verify` calculates it: the
         digests then agree, and only the signer's signature over the held one tells.
"""
import subprocess
import sys
from pathlib import Path

import pefile

# The check of a signature reads osslsigncode's digests; the same reading serves here.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "package"))
from signature import digests  # noqa: E402


def changed_in_code(source, target):
    """A copy of the executable with one bit of its code section flipped."""
    image = pefile.PE(str(source), fast_load=True)
    code = next(s for s in image.sections if s.Name.rstrip(b"\0") == b".text")
    offset = code.PointerToRawData + code.SizeOfRawData // 2
    image.close()
    data = bytearray(Path(source).read_bytes())
    data[offset] ^= 0x01
    Path(target).write_bytes(data)


def told_digests(executable):
    """The digest the signature of `executable` holds and the file's, as osslsigncode tells."""
    told = subprocess.run(["osslsigncode", "verify", "-CAfile", "/dev/null",
                           "-TSA-CAfile", "/dev/null", "-in", str(executable)],
                          capture_output=True, text=True).stdout
    return tuple(bytes.fromhex(digest) for digest in digests(told))


def forged(source, target):
    """changed_in_code(), with the held digest made the changed file's."""
    changed_in_code(source, target)
    held, calculated = told_digests(target)
    image = pefile.PE(str(target), fast_load=True)
    table = image.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]].VirtualAddress
    image.close()
    data = bytearray(Path(target).read_bytes())
    at = data.find(held, table)
    if at < 0 or data.find(held, at + 1) >= 0:
        sys.exit(f"tamper.py: the held digest is not once in the certificate table of {source}")
    data[at:at + len(held)] = calculated
    Path(target).write_bytes(data)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("changed", "forged"):
        sys.exit(__doc__)
    {"changed": changed_in_code, "forged": forged}[sys.argv[1]](sys.argv[2], sys.argv[3])
