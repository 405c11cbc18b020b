#!/usr/bin/env python3
"""Every repository path that the README and the notes in docs/ name exists, so that moving or
renaming a file cannot leave a document pointing at nothing.

    documented_paths_test.py CHECKOUT

A path is named in a document as a word of code, inline or in a code block (`tools/package.sh`,
`tools/test-repeat.sh [N]`, `src/host/`), or as the target of a link
([packaging](docs/packaging.md#signing)). A word of code is taken for a repository path when its
first step is a folder or file at the checkout's root, other than build/ (what builds make);
links are read from the document's own folder. A word with wildcards or placeholders (`*`,
`<name>`, `…`) names no one path and is passed over.
"""
import os
import re
import sys
import unittest

CHECKOUT = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

CODE = re.compile(r"`([^`\n]+)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*```")
# What a path that stands for many, or for one not yet named, holds.
NOT_ONE_PATH = re.compile(r"[*?<>{}$…|=\\]|\.\.\.")


def documents(checkout):
    """The README and every note in docs/, as paths relative to the checkout."""
    found = ["README.md"]
    docs = os.path.join(checkout, "docs")
    found += sorted(os.path.join("docs", name) for name in os.listdir(docs) if name.endswith(".md"))
    return found


def named_paths(checkout, document, text):
    """(line, path relative to the checkout) for each repository path `text` names."""
    roots = {name for name in os.listdir(checkout) if name not in {"build", ".git"}}
    folder = os.path.dirname(document)
    in_block = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            in_block = not in_block
            continue
        codes = [line] if in_block else CODE.findall(line)
        for word in (word.strip("'\"(),;") for code in codes for word in code.split()):
            if not word or NOT_ONE_PATH.search(word) or word.startswith(("/", "-")):
                continue
            first = word.split("/", 1)[0]
            if first in roots and (first != word or "." in word):
                yield number, word.rstrip("/")
        if in_block:
            continue
        for target in LINK.findall(line):
            target = target.split("#", 1)[0]
            if not target or "://" in target or target.startswith("mailto:"):
                continue
            yield number, os.path.normpath(os.path.join(folder, target))


class DocumentedPaths(unittest.TestCase):
    def test_every_named_path_exists(self):
        missing = []
        count = 0
        for document in documents(CHECKOUT):
            with open(os.path.join(CHECKOUT, document), encoding="utf-8") as file:
                text = file.read()
            for number, path in named_paths(CHECKOUT, document, text):
                count += 1
                if not os.path.lexists(os.path.join(CHECKOUT, path)):
                    missing.append(f"{document}:{number}: {path}")
        self.assertGreater(count, 0, "no path found in the documents: the reader is broken")
        self.assertEqual(missing, [], "named in a document, but not in the checkout")

    def test_a_path_that_is_not_there_is_found(self):
        text = ("Run `tools/no-such-script.sh 3`, see [it](no-such-note.md) and `src/host/`.\n"
                "```sh\nCI=true tools/gone.sh --from package/gone.py\n```\n")
        found = list(named_paths(CHECKOUT, "docs/x.md", text))
        self.assertEqual(found, [(1, "tools/no-such-script.sh"), (1, "src/host"),
                                 (1, "docs/no-such-note.md"), (3, "tools/gone.sh"),
                                 (3, "package/gone.py")])

    def test_code_that_names_no_one_path_is_passed_over(self):
        text = ("`build/linux/x` `tools/*.sh` `fuzz/<target>/corpus` `ctest --preset linux` "
                "`CI=true` `/usr/bin/python3` [web](https://example.org/a)\n")
        self.assertEqual(list(named_paths(CHECKOUT, "README.md", text)), [])


if __name__ == "__main__":
    if CHECKOUT is None:
        sys.exit("usage: documented_paths_test.py CHECKOUT")
    unittest.main()
