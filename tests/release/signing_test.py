"""The package step's signing, on the packages the release fixture made (release.py packages)
and on steps run here against authorities that give no usable time stamp; and the check of what
ships on signed, time-stamped, changed and forged packages.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

import release
import tamper


def compared(first, second):
    """tools/compare-packages.sh on the two packages: its status (0 alike, 1 different) and
    what it said."""
    done = subprocess.run(
        [str(release.source_dir() / "tools" / "compare-packages.sh"), str(first), str(second)],
        capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def unpacked_executable(package, into):
    """The executable of the package's archive, unpacked into INTO."""
    with zipfile.ZipFile(release.archive(package)) as archive:
        archive.extractall(into)
    return Path(into) / release.facts().folder / release.facts().codePath


def left_running(words):
    """Each process, this one aside, with WORDS among its arguments."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            arguments = Path("/proc", entry, "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue  # ended meanwhile
        if words.encode() in arguments:
            found.append(f"{entry}: " + b" ".join(arguments).decode(errors="replace"))
    return found


class SignedPackages(unittest.TestCase):
    """What the fixture's four package steps made."""

    def package(self, name):
        return release.packages() / name

    def test_signing_twice_gives_the_same_bytes(self):
        self.assertEqual(compared(self.package("signed-1"), self.package("signed-2")), (0, ""))

    def test_without_a_certificate_the_package_is_the_one_made_before(self):
        self.assertEqual(compared(self.package("unsigned"), release.default_package()), (0, ""))

    def test_the_signed_package_is_not_the_unsigned_one(self):
        self.assertEqual(compared(self.package("unsigned"), self.package("signed-1"))[0], 1)

    def test_packaging_again_rebuilds_nothing(self):
        before, after = (release.packages() / "built-executable.txt").read_text().split("\n")[:2]
        self.assertEqual(before, after, f"packaging rebuilt {release.built_executable()}")
        self.assertEqual(before, release.fingerprint(release.built_executable()))

    def test_the_password_is_written_nowhere(self):
        password = (release.certificates() / "password").read_text().strip().encode()
        places = [path for path in release.package_tree().rglob("*") if path.is_file()]
        places += sorted(release.packages().glob("*.log"))
        written = [str(path) for path in places if password in path.read_bytes()]
        self.assertEqual(written, [], "the certificate's password is written there")

    def test_the_signature_verifies_against_its_ca(self):
        with tempfile.TemporaryDirectory() as folder:
            signed = unpacked_executable(self.package("signed-1"), folder)
            verified = subprocess.run(
                ["osslsigncode", "verify", "-CAfile", str(release.certificates() / "ca.pem"),
                 "-in", str(signed)], capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)

    def test_the_time_stamp_verifies_and_shows_its_time(self):
        with tempfile.TemporaryDirectory() as folder:
            stamped = unpacked_executable(self.package("stamped"), folder)
            verified = subprocess.run(
                ["osslsigncode", "verify", "-CAfile", str(release.certificates() / "ca.pem"),
                 "-TSA-CAfile", str(release.authority("stamp")[1]), "-in", str(stamped)],
                capture_output=True, text=True)
        said = verified.stdout + verified.stderr
        self.assertEqual(verified.returncode, 0, said)
        # Its status does not tell the time stamp's verdict (2.5 and 2.9): the lines do. 2.9
        # shows the time as "Timestamp time: …", 2.5 as "The signature is timestamped: …".
        self.assertRegex(said, r"(?m)^\s*Timestamp Server Signature verification: ok")
        self.assertRegex(said, r"(?m)^\s*(Timestamp time|The signature is timestamped): ")


class FailingAuthorities(unittest.TestCase):
    """An authority that gives no usable time stamp stops the package step, which names it and
    leaves nothing in its output folder."""

    # Within this a step ends that waits its default 60 s on an authority, or it is ended.
    STEP_BOUND = 120

    def refused(self, answer, bound=STEP_BOUND, **settings):
        url, _, _ = release.authority(answer)
        output = release.packages() / f"failing-{answer}"
        status, said = release.package_step(output, bound, **release.signing(),
                                            ORVANTA_SIGN_TIMESTAMP_URL=url, **settings)
        self.assertIsNotNone(status, f"the step did not end within {bound} s against an "
                             f"authority that answers {answer}: it was ended\n{said}")
        self.assertNotEqual(status, 0, f"packaging succeeds with an authority that answers "
                            f"{answer}:\n{said}")
        self.assertIn(f" with a time stamp from {url}", said)
        left = sorted(str(path) for path in output.rglob("*")) if output.exists() else []
        self.assertEqual(left, [], "the step that failed to time-stamp left files")
        return url, said, status

    def test_an_authority_that_answers_garbage(self):
        self.refused("garbage")

    def test_an_authority_whose_port_refuses_the_connection(self):
        self.refused("refuse")

    def test_an_authority_that_stamps_other_data(self):
        # osslsigncode takes that stamp; the step's own check of the signature refuses it.
        self.refused("misstamp")

    def test_an_authority_that_never_answers_is_given_up_on_in_time(self):
        # The step's bound on the authority, and a margin within which the step must end: a
        # step that outlasts both is ended, with all it started, and fails this test.
        bound, margin = 3, 60
        url, said, _ = self.refused("silent", bound + margin,
                                    ORVANTA_SIGN_TIMESTAMP_TIMEOUT=str(bound))
        self.assertIn(f" with a time stamp from {url}: no time stamp came within {bound} s",
                      said)
        self.assertIn("tsa.py: connection 1 held, never answered",
                      release.authority("silent")[2].read_text(encoding="utf-8"),
                      "the authority that never answers was never reached")
        self.assertEqual(left_running(url), [], "left running by the step that gave up")


class CheckOfWhatShips(unittest.TestCase):
    """package/shipcheck.py on the signed packages, and on copies changed after signing."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="shipcheck-", dir=release.work()))
        self.addCleanup(shutil.rmtree, self.work)
        self.ca_file = release.certificates() / "ca.pem"

    def copy(self, name):
        copied = self.work / name
        shutil.copytree(release.packages() / name, copied, symlinks=True)
        return copied

    def test_the_signed_package_is_fit_to_ship_and_names_its_signer(self):
        checked = release.check_of_what_ships(release.packages() / "signed-1", "--ca-file", self.ca_file)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn(f"signed by {release.SIGNER}", checked.stdout)

    def test_a_byte_changed_after_signing_is_caught(self):
        # Near the end of the image, outside the signature's table at the very end: 4 KiB
        # before the table, which signing leaves alone.
        changed = self.copy("signed-1")
        tamper.before_table(release.executable(changed), release.executable(changed))
        checked = release.check_of_what_ships(changed, "--ca-file", self.ca_file)
        self.assertNotEqual(checked.returncode, 0, checked.stdout)
        self.assertIn("was changed after it was signed", checked.stdout)

    def test_the_time_stamped_package_is_fit_to_ship_and_names_the_time(self):
        checked = release.check_of_what_ships(release.packages() / "stamped", "--ca-file", self.ca_file,
                                      "--tsa-file", release.authority("stamp")[1])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        # The signer's name is data, matched as it is; only the time's shape is a pattern.
        self.assertIn(f"signed by {release.SIGNER}, time-stamped ", checked.stdout)
        self.assertRegex(checked.stdout, r", time-stamped \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC by ")

    def test_a_forged_digest_is_refused_for_the_signature_alone(self):
        # The held digest written over with the changed file's, archived again so that the
        # signature is the copy's only fault; no CA file.
        forged = self.copy("signed-1")
        with tempfile.TemporaryDirectory() as folder:
            tamper.forged(unpacked_executable(release.packages() / "signed-1", folder),
                          release.executable(forged))
        archived = subprocess.run(
            [sys.executable, str(release.source_dir() / "package" / "make-archive.py"),
             "--source-dir", str(release.source_dir()), str(release.plugin_folder(forged)),
             str(release.archive(forged))], capture_output=True, text=True)
        self.assertEqual(archived.returncode, 0, archived.stderr)
        checked = release.check_of_what_ships(forged)
        self.assertNotEqual(checked.returncode, 0, checked.stdout)
        self.assertIn("does not verify over the digest it holds", checked.stdout)
        self.assertRegex(checked.stdout, r"(?m)^1 problem\(s\) in ")


if __name__ == "__main__":
    unittest.main()
