"""The linker's map of the executable (GNU ld's -Map, written beside the MinGW tree's build), read
in one place: the files the link loaded, the archive members it took, and the symbols it placed
in the image. The notices step traces the first two to their packages; the check of what ships
reads the third for the stack protector, which the stripped image no longer names.
"""
import os
import re
from typing import NamedTuple

from failure import Failure

# Inputs the linker makes itself and lists among the files it loads.
LINKER_MADE = {"dll stuff", "linker stubs"}
# A symbol the memory map places at an address: "  0x<address>  <name>", alone on its line.
_DEFINED = re.compile(rb"\s+0x[0-9a-fA-F]+\s+([A-Za-z_.$?@][^\s=()]*)")


class LinkMap(NamedTuple):
    loaded: tuple  # each file a LOAD line names, as written, but the linker's own inputs
    members: tuple  # each archive member taken, as (archive, member), the archive as written
    defined: frozenset  # the names of the symbols the image holds at an address


def read(map_file):
    """The map at `map_file`. Failure when it is missing or names nothing loaded."""
    try:
        lines = map_file.read_bytes().split(b"\n")
    except OSError:
        raise Failure(f"The link map {map_file} is missing: the plugin must be linked with "
                      "-Map") from None
    loaded, members, defined = [], [], set()
    section = None
    for number, line in enumerate(lines):
        if line.startswith(b"Archive member included to satisfy reference by file"):
            section = "members"
            continue
        if line.startswith((b"Discarded input sections", b"Allocating common symbols",
                            b"Memory Configuration")):
            section = None
        if line.startswith(b"Linker script and memory map"):
            section = "memory"
            continue
        if section == "members" and line[:1] not in (b"", b" ", b"\t"):
            # "archive(member)", alone on its line when the next line holds the reference that
            # pulled it in, else padded to column 30 and followed by that reference.
            following = lines[number + 1] if number + 1 < len(lines) else b""
            item = line if following.startswith((b" ", b"\t")) else line[:30].rstrip()
            parts = re.fullmatch(rb"(.+)\(([^()]+)\)", item)
            if parts:
                members.append((os.fsdecode(parts[1]), os.fsdecode(parts[2])))
        elif line.startswith(b"LOAD "):
            name = os.fsdecode(line[len(b"LOAD "):])
            if name not in LINKER_MADE:
                loaded.append(name)
        elif section == "memory":
            symbol = _DEFINED.fullmatch(line)
            if symbol:
                defined.add(os.fsdecode(symbol[1]))
    if not loaded and not members:
        raise Failure(f"{map_file} names nothing the link loaded: not a GNU ld map?")
    return LinkMap(tuple(loaded), tuple(members), frozenset(defined))
