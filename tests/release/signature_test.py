"""package/signature.py, which the check of what ships calls, on real executables: the
packaged one unsigned, signed by the package step with the throwaway certificate, signed there
with a time stamp from the suite's own authority, signed by osslsigncode with a time stamp of
other data from the misstamping authority (the release fixture made them all), and copies with
one fault each. Then the check of what ships as a program, on the time-stamped package, with and
without the CA and TSA files.
"""
import itertools
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from datetime import datetime, timezone
from pathlib import Path

from asn1crypto import cms, pem

import release
import signature
import tamper
import throwaway
from failure import Failure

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
    """A CA of its own, which issued none of the certificates the package step used (ECDSA
    keys, quick to make)."""
    return throwaway.authority(work, "other", "/CN=Another throwaway CA", key="ec")


def signed_by_other(unsigned, work, name, subject, extensions="", request=None):
    """The unsigned executable signed as NAME.exe by a certificate that the other CA issued."""
    throwaway.issue(work, "other", name, subject, throwaway.CODE_SIGNING + extensions, key="ec",
                    request=request)
    (work / "password").write_text("throwaway\n")
    throwaway.pkcs12(work, name, "other", work / "password")
    run("osslsigncode", "sign", "-pkcs12", f"{name}.p12", "-readpass", "password",
        "-h", "sha256", "-in", unsigned, "-out", f"{name}.exe", cwd=work)
    return work / f"{name}.exe"


def impostor(unsigned, signed, work):
    """The unsigned executable signed by another CA's certificate with the signer's subject:
    the request copies the genuine certificate's subject onto a key of its own."""
    signed_data = read_signature(signed, work)["content"]
    genuine = signature.named_certificate(signed_data, signed_data["signer_infos"][0])
    (work / "genuine.pem").write_bytes(pem.armor("CERTIFICATE", genuine.dump()))
    return signed_by_other(unsigned, work, "impostor", None, request=lambda key, csr: run(
        "openssl", "x509", "-x509toreq", "-in", "genuine.pem", "-key", key, "-out", csr,
        cwd=work))


def naming_a_revocation_list(unsigned, work):
    """The unsigned executable signed by a certificate of the other CA that names a revocation
    list at an address nobody serves (the discard port of this machine)."""
    return signed_by_other(unsigned, work, "revocable", "/CN=Revocable",
                           "crlDistributionPoints=URI:http://127.0.0.1:9/revoked.crl\n")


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


class SignatureCheck(unittest.TestCase):
    """signature.describe() and its command line on each executable, and the check of what
    ships on the time-stamped package."""

    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="signature-", dir=release.work()))
        work = cls.work
        cls.unsigned = release.executable(release.packages() / "unsigned")
        cls.signed = release.executable(release.packages() / "signed-1")
        cls.stamped = release.executable(release.packages() / "stamped")
        cls.misstamped = release.packages() / "misstamped.exe"
        cls.ca_file = release.certificates() / "ca.pem"
        cls.tsa_file = release.authority("stamp")[1]
        cls.misstamp_file = release.authority("misstamp")[1]
        cls.changed, cls.forged = work / "changed.exe", work / "forged.exe"
        cls.stripped = work / "none.exe"
        tamper.changed_in_code(cls.signed, cls.changed)
        tamper.forged(cls.signed, cls.forged)
        run("osslsigncode", "remove-signature", "-in", cls.signed, "-out", cls.stripped)
        cls.other = other_authority(work)
        cls.someone = impostor(cls.unsigned, cls.signed, work)
        cls.revocable = naming_a_revocation_list(cls.unsigned, work)
        cls.by = f"signed by {release.SIGNER}"
        cls.at, cls.misstamped_at = (
            ", time-stamped " + told_stamp_time(executable, cls.ca_file, trusted).strftime(
                "%Y-%m-%d %H:%M:%S UTC") + f" by {release.AUTHORITY}"
            for executable, trusted in ((cls.stamped, cls.tsa_file),
                                        (cls.misstamped, cls.misstamp_file)))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_each_executable_is_described_with_its_one_problem(self):
        by, at, unjudged = self.by, self.at, UNJUDGED
        ca_file, tsa_file, other = self.ca_file, self.tsa_file, self.other
        forgery = "its signer's signature does not verify over the digest it holds"
        # (what, executable, CA file, TSA file, text, words of the one problem or None)
        cases = [
            ("unsigned", self.unsigned, ca_file, None, "unsigned", None),
            ("the genuine signature, chain checked", self.signed, ca_file, None, by, None),
            ("the genuine signature, no CA file", self.signed, None, None, by + unjudged, None),
            ("the genuine signature, a CA file that did not issue it", self.signed, other, None,
             by, "does not verify against the CA file"),
            ("one code byte changed", self.changed, ca_file, None, by,
             "was changed after it was signed"),
            ("one code byte changed, no CA file", self.changed, None, None, by + unjudged,
             "was changed after it was signed"),
            ("that change with the held digest rewritten", self.forged, ca_file, None, by,
             forgery),
            ("that change with the held digest rewritten, no CA file", self.forged, None, None,
             by + unjudged, forgery),
            ("another CA's certificate with the signer's subject", self.someone, ca_file, None,
             by, "does not verify against the CA file"),
            ("another CA's certificate with the signer's subject, no CA file", self.someone,
             None, None, by + unjudged, None),
            ("a certificate naming a revocation list: nothing is fetched", self.revocable,
             other, None, "signed by Common Name: Revocable", None),
            ("signature removed", self.stripped, ca_file, None, "unsigned", None),
            ("time-stamped", self.stamped, ca_file, tsa_file, by + at, None),
            ("time-stamped, no CA or TSA file", self.stamped, None, None,
             by + unjudged + at + unjudged, None),
            ("time-stamped by an authority the TSA file does not hold", self.stamped, ca_file,
             other, by + at, "time stamp of"),
            ("a time stamp of other data", self.misstamped, ca_file, self.misstamp_file,
             by + self.misstamped_at, "time stamp of"),
            ("a time stamp of other data, no TSA file", self.misstamped, ca_file, None,
             by + self.misstamped_at + unjudged, "time stamp of"),
            ("a CA file that is not there", self.signed, self.work / "missing.pem", None, by,
             "does not exist"),
            ("a TSA file that is not there", self.stamped, ca_file, self.work / "missing.pem",
             by, "does not exist"),
        ]
        for what, executable, ca, tsa, text, problem in cases:
            with self.subTest(what):
                said, problems = signature.describe(str(executable), str(ca) if ca else None,
                                                    str(tsa) if tsa else None)
                self.assertEqual(said, text)
                wanted = [] if problem is None else [problem]
                self.assertEqual(len(problems), len(wanted), problems)
                for word, found in zip(wanted, problems):
                    self.assertIn(word, found)

    def test_the_command_line_says_the_same_and_fails_on_a_problem_alone(self):
        for executable, status in ((self.forged, 1), (self.signed, 0)):
            with self.subTest(executable.name):
                command = subprocess.run([sys.executable, signature.__file__, str(executable)],
                                         capture_output=True, text=True)
                self.assertEqual(command.returncode, status, command.stdout + command.stderr)
                self.assertTrue(command.stdout.startswith(self.by + UNJUDGED), command.stdout)

    def test_removing_the_signature_gives_back_the_bytes_that_were_signed(self):
        self.assertEqual(self.stripped.read_bytes(), self.unsigned.read_bytes())

    def test_the_check_of_what_ships_takes_the_ca_and_tsa_files_it_is_given(self):
        """Its line on the executable ends as the check of the signature says (the chains
        judged or "(chain not checked)"); a TSA file of another authority fails it."""
        by, at = self.by, self.at
        # (the options, the status, the end of the executable's line or a problem's words)
        cases = [
            (["--ca-file", self.ca_file, "--tsa-file", self.tsa_file], 0, by + at),
            (["--ca-file", self.ca_file], 0, by + at + UNJUDGED),
            ([], 0, by + UNJUDGED + at + UNJUDGED),
            (["--ca-file", self.ca_file, "--tsa-file", self.misstamp_file], 1,
             f"does not verify against the TSA file {self.misstamp_file}"),
        ]
        for options, status, words in cases:
            with self.subTest(" ".join(map(str, options)) or "no CA or TSA file"):
                checked = release.check_of_what_ships(release.packages() / "stamped", *options)
                self.assertEqual(checked.returncode, status, checked.stdout + checked.stderr)
                lines = checked.stdout.splitlines()
                if status == 0:
                    said = any(line.endswith(", " + words) for line in lines
                               if line.startswith(f"{release.facts().codePath}: PE32+ "))
                else:
                    said = any(words in line for line in lines)
                self.assertTrue(said, f"{words!r} not in:\n{checked.stdout}")


if __name__ == "__main__":
    unittest.main()
