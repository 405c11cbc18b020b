#!/usr/bin/python3
"""Copies of a signed executable with one fault each, for the tests of the signature check.

    tamper.py changed|forged|before-table SIGNED COPY

changed:      one bit of the code section flipped, after signing.
forged:       the same, and the digest that the signature holds (32 bytes in the certificate
              table) overwritten with the changed file's, as `osslsigncode verify` calculates it:
              the digests then agree, and only the signer's signature over the held one tells.
before-table: one bit flipped 4 KiB before the certificate table, near the end of the image,
              which signing leaves alone. COPY may be SIGNED itself.
"""
import subprocess
import sys
from pathlib import Path

# The packaging code's modules, imported as every program outside package/ imports them.
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "package"))
import executable  # noqa: E402
from failure import Failure  # noqa: E402
# The check of a signature reads osslsigncode's digests; the same reading serves here.
from signature import digests  # noqa: E402

PROGRAM = "tamper.py"


def flipped(source, target, offset):
    """A copy of the file with one bit of the byte at `offset` flipped."""
    data = bytearray(Path(source).read_bytes())
    data[offset] ^= 0x01
    Path(target).write_bytes(data)


def changed_in_code(source, target):
    """A copy of the executable with one bit of its code section flipped."""
    start, size = executable.read(source).code_section()
    flipped(source, target, start + size // 2)


def before_table(source, target):
    """A copy of the executable with one bit flipped 4 KiB before its certificate table."""
    table, _ = executable.read(source).certificate_table()
    flipped(source, target, table - 4096)


def told_digests(path):
    """The digest the signature of the file holds and the file's, as osslsigncode tells."""
    told = subprocess.run(["osslsigncode", "verify", "-CAfile", "/dev/null",
                           "-TSA-CAfile", "/dev/null", "-in", str(path)],
                          capture_output=True, text=True).stdout
    return tuple(bytes.fromhex(digest) for digest in digests(told))


def forged(source, target):
    """changed_in_code(), with the held digest made the changed file's."""
    changed_in_code(source, target)
    held, calculated = told_digests(target)
    table, _ = executable.read(target).certificate_table()
    data = bytearray(Path(target).read_bytes())
    at = data.find(held, table)
    if at < 0 or data.find(held, at + 1) >= 0:
        raise Failure(f"the held digest is not once in the certificate table of {source}")
    data[at:at + len(held)] = calculated
    Path(target).write_bytes(data)


def main():
    modes = {"changed": changed_in_code, "forged": forged, "before-table": before_table}
    if len(sys.argv) != 4 or sys.argv[1] not in modes:
        sys.exit(__doc__)
    try:
        modes[sys.argv[1]](sys.argv[2], sys.argv[3])
    except Failure as failure:
        sys.exit(failure.line(PROGRAM))


if __name__ == "__main__":
    main()
