#!/usr/bin/python3
"""The plugin's facts, as each build tree writes them to plugin-facts.json from the one place
that sets them (the top CMakeLists.txt and package/CMakeLists.txt): its UUID, the project's
version, its languages, the names of the plugin folder and of its archive, and the executable's
path in the folder. Every Python reader takes them through read(); a script takes one of them
by running this file:

    pluginfacts.py FACTS NAME     prints the fact NAME (uuid, version, folder, archive, codePath)
"""
import json
import sys
from pathlib import Path
from typing import NamedTuple

sys.dont_write_bytecode = True  # nothing written beside the sources
from failure import Failure  # noqa: E402

PROGRAM = "pluginfacts.py"
FILE_NAME = "plugin-facts.json"


class PluginFacts(NamedTuple):
    uuid: str
    version: str
    languages: tuple
    folder: str
    archive: str
    codePath: str


def read(path):
    """The facts in a tree's plugin-facts.json (PATH is the file, or the tree holding it)."""
    path = Path(path)
    if path.is_dir():
        path = path / FILE_NAME
    try:
        document = json.loads(path.read_text(encoding="utf-8"))
        facts = PluginFacts(**{name: document[name] for name in PluginFacts._fields})
    except (OSError, ValueError, KeyError, TypeError) as error:
        raise Failure(f"{path} does not hold the plugin's facts ({error}): every build tree "
                      "writes it when it is configured") from None
    return facts._replace(languages=tuple(facts.languages))


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in PluginFacts._fields:
        sys.exit(__doc__.split("\n\n")[1])
    try:
        value = getattr(read(sys.argv[1]), sys.argv[2])
    except Failure as failure:
        sys.exit(failure.line(PROGRAM))
    print(" ".join(value) if isinstance(value, tuple) else value)


if __name__ == "__main__":
    main()
