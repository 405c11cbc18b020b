"""The time the package's files carry: SOURCE_DATE_EPOCH, or else the time of the last commit.

The archive's entries, the executable's signing time and the bill of materials all take their
time from here, as the reproducible-builds convention has it: SOURCE_DATE_EPOCH when it is set,
else the commit time of the checkout's last commit (`git log -1 --format=%ct`).
"""
import os
import subprocess

from failure import Failure


def source_date_epoch(source_dir):
    """Seconds since 1970; a Failure when there is no such time."""
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    if value:
        if not value.isdigit():
            raise Failure(f"SOURCE_DATE_EPOCH is not a whole number: {value!r}")
        return int(value)
    if source_dir:
        # Without git the sources are as good as a checkout without history (a source archive):
        # both take the same way out below.
        try:
            result = subprocess.run(
                ["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                capture_output=True, text=True, check=False)
        except FileNotFoundError:
            result = None
        if result and result.returncode == 0 and result.stdout.strip().isdigit():
            return int(result.stdout.strip())
    raise Failure("SOURCE_DATE_EPOCH is unset and the sources are no git checkout "
                  "(or git is not installed): set SOURCE_DATE_EPOCH to the time of the sources "
                  "(seconds since 1970)")
