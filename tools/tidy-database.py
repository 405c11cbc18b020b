#!/usr/bin/python3
"""Writes the compile database that tools/tidy.sh analyses, and lists its files.

  tidy-database.py ROOT OUTPUT_FOLDER NATIVE_DATABASE CROSS_DATABASE FOLDER...

The entries are those of NATIVE_DATABASE (the linux tree's) for the sources under the FOLDERs of
ROOT (tools/tidy.sh names them), and those of CROSS_DATABASE (the MinGW tree's) for the sources
under the same folders that the native tree does not compile (the Windows platform file and the
Windows companion stand-in). clang-tidy cannot find MinGW's headers from the cross compiler's
name alone, so each cross entry gets the compiler's target and header folders, asked of that
very compiler. Writes
OUTPUT_FOLDER/compile_commands.json and prints the files' paths, sorted, each ended by a NUL.
"""

import json
import os
import shlex
import subprocess
import sys

def read_entries(database):
    with open(database, encoding="utf-8") as stream:
        return json.load(stream)


def source_path(entry):
    return os.path.realpath(os.path.join(entry["directory"], entry["file"]))


def is_within(path, folder):
    return os.path.commonpath([path, folder]) == folder


def analysed_entries(entries, root, names):
    """The entries for the sources under the folders `names` of root, one per file (the first
    the database holds)."""
    folders = [os.path.join(root, name) for name in names]
    chosen = {}
    for entry in entries:
        path = source_path(entry)
        if path not in chosen and any(is_within(path, folder) for folder in folders):
            chosen[path] = entry
    return chosen


def arguments_of(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def ask(compiler, *arguments, stdin=None):
    done = subprocess.run([compiler, *arguments], input=stdin, capture_output=True, text=True,
                          check=True)
    return done.stdout.strip(), done.stderr


def cross_compiler_flags(compiler):
    """--target and the header folders of a GCC cross compiler, in the order it searches them:
    its C++ library's first, then clang's own built-in headers (in place of GCC's), then the
    target's C library. GCC's own built-in header folders are left out: clang brings its own."""
    target, _ = ask(compiler, "-dumpmachine")
    gcc_own = {os.path.realpath(ask(compiler, "-print-file-name=" + name)[0])
               for name in ("include", "include-fixed")}
    _, report = ask(compiler, "-std=c++17", "-x", "c++", "-E", "-v", "-", stdin="")
    lines = report.splitlines()
    start = lines.index("#include <...> search starts here:") + 1
    end = lines.index("End of search list.")
    flags = ["--target=" + target, "-nostdlibinc"]
    for line in lines[start:end]:
        folder = os.path.realpath(line.strip())
        if folder in gcc_own:
            continue
        if any(is_within(folder, own) for own in gcc_own):
            flags.append("-isystem" + folder)
        else:
            flags.append("-idirafter" + folder)
    return flags


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    root, output_folder, native_database, cross_database = sys.argv[1:5]
    names = sys.argv[5:]
    root = os.path.realpath(root)

    chosen = analysed_entries(read_entries(native_database), root, names)
    cross_only = {path: entry
                  for path, entry
                  in analysed_entries(read_entries(cross_database), root, names).items()
                  if path not in chosen}
    flags_by_compiler = {}
    for path, entry in cross_only.items():
        arguments = arguments_of(entry)
        compiler = arguments[0]
        if compiler not in flags_by_compiler:
            flags_by_compiler[compiler] = cross_compiler_flags(compiler)
        chosen[path] = {"directory": entry["directory"], "file": path,
                        "arguments": [compiler, *flags_by_compiler[compiler], *arguments[1:]]}

    os.makedirs(output_folder, exist_ok=True)
    paths = sorted(chosen)
    with open(os.path.join(output_folder, "compile_commands.json"), "w",
              encoding="utf-8") as stream:
        json.dump([chosen[path] for path in paths], stream, indent=1)
        stream.write("\n")
    sys.stdout.write("".join(path + "\0" for path in paths))


if __name__ == "__main__":
    main()
