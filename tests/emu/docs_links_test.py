#!/usr/bin/env python3
"""The guide as a reader follows it: every link of README.md and docs/*.md
to a file of the repository exists, every #anchor names a heading of its
page, and every section named in quotes after "see" is a heading somewhere.

  docs_links_test.py ROOT"""

import glob
import os
import re
import sys


def anchor(heading):
    """The id a Markdown renderer gives a heading: lower case, punctuation
    dropped, spaces to hyphens."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def headings(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    return [m.group(1) for m in re.finditer(r"^#{1,6} +(.+?) *$", text, flags=re.M)]


def main():
    root = os.path.abspath(sys.argv[1])
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    anchors = {p: {anchor(h) for h in headings(p)} for p in pages}
    titles = {h.lower() for p in pages for h in headings(p)}
    problems = []
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = f.read()
        name = os.path.relpath(page, root)
        # Code blocks hold commands and C++, not links.
        prose = re.sub(r"```.*?```", "", text, flags=re.S)
        prose = "\n".join(l for l in prose.split("\n") if not l.startswith("    "))
        for m in re.finditer(r"\[[^\]]*\]\(([^)\s]+)\)", prose):
            target = m.group(1)
            if re.match(r"[a-z]+://|mailto:", target):
                continue
            file_part, _, frag = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
            if not os.path.exists(dest):
                problems.append("%s: link to %s: no such file" % (name, target))
                continue
            if frag:
                if dest not in anchors:
                    anchors[dest] = {anchor(h) for h in headings(dest)} if dest.endswith(".md") else set()
                if frag not in anchors[dest]:
                    problems.append("%s: link to %s: no heading with that anchor" % (name, target))
        for m in re.finditer(r'\bsee "([^"]+)"', " ".join(prose.split())):
            if m.group(1).lower() not in titles:
                problems.append('%s: see "%s": no such section' % (name, m.group(1)))
    for p in problems:
        print("docs: " + p)
    print("docs: %s" % ("FAIL" if problems else "PASS: every link and section reference resolves"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
