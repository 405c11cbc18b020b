"""The one way the packaging programs stop: a library function raises Failure, and the program's
main prints it, after the program's name, and exits with status 1.

A module that speaks for itself whoever calls it (signature.py, the check of a signature) names
itself as the failure's speaker, so its words read the same under every program.
"""


class Failure(Exception):
    """Why a program stops, in words for its user."""

    def __init__(self, message, speaker=None):
        super().__init__(message)
        self.speaker = speaker

    def line(self, program):
        """The line the program prints: "<speaker or program>: <message>"."""
        return f"{self.speaker or program}: {self}"
