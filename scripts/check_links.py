#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the relative links of the project's Markdown documents.

    check_links.py [ROOT]     (the project's folder by default)

Reads README.md, HACKING.md, bench/README.md and every docs/*.md. Every link or
picture whose target is not a URL must name a file or folder that exists, and an
anchor (#...) must name a heading of the target document, spelt as GitHub spells
heading anchors. Links inside code spans and fenced code blocks are not links.
Prints each broken link as FILE:LINE: and exits 1 when there is one, else 0.
"""

import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^ {0,3}(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(?:.|\n)*?\1")
EXTERNAL = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def documents(root):
    names = ["README.md", "HACKING.md", os.path.join("bench", "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        names += sorted(
            os.path.join("docs", n) for n in os.listdir(docs) if n.endswith(".md")
        )
    return [n for n in names if os.path.isfile(os.path.join(root, n))]


def lines_outside_code(text):
    """(line number, line) of every line not inside a fenced code block."""
    fence = None
    for number, line in enumerate(text.split("\n"), start=1):
        match = FENCE.match(line)
        if match:
            if fence is None:
                fence = match.group(1)
            elif match.group(1) == fence:
                fence = None
            continue
        if fence is None:
            yield number, line


def slug(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, spaces to hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link keeps its text
    text = text.replace("`", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        seen = {}
        found = set()
        for _, line in lines_outside_code(text):
            match = HEADING.match(line)
            if not match:
                continue
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        cache[path] = found
    return cache[path]


def check(root):
    broken = []
    names = documents(root)
    if not names:
        return [f"{root}: no README.md or other document found"]
    for name in names:
        path = os.path.join(root, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for number, line in lines_outside_code(text):
            for match in LINK.finditer(CODE_SPAN.sub("", line)):
                target = match.group(1)
                if not target or EXTERNAL.match(target):
                    continue
                file_part, _, anchor = target.partition("#")
                if file_part:
                    resolved = os.path.normpath(
                        os.path.join(os.path.dirname(path), file_part)
                    )
                    if not os.path.exists(resolved):
                        broken.append(f"{name}:{number}: {target}: no such file")
                        continue
                else:
                    resolved = path
                if anchor:
                    if not resolved.endswith(".md") or os.path.isdir(resolved):
                        broken.append(f"{name}:{number}: {target}: anchor into a non-Markdown file")
                    elif anchor not in anchors(resolved):
                        broken.append(f"{name}:{number}: {target}: no heading with this anchor")
    return broken


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    broken = check(os.path.abspath(root))
    for problem in broken:
        print(problem)
    if broken:
        print(f"{len(broken)} broken link(s)")
        return 1
    print(f"all links resolve in {len(documents(os.path.abspath(root)))} documents")
    return 0


if __name__ == "__main__":
    sys.exit(main())
