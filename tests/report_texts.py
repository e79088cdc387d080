#!/usr/bin/env python3
"""Every text that ravlo's reports are made of appears in the manual's
rendered page and in the user's documents (README and the pages of docs/
that it points to), word for word.

    report_texts.py MANUAL DOCUMENT,DOCUMENT... SOURCE...

The SOURCEs are the files that word the reports: their string literals
(adjacent ones joined, as the compiler joins them), in the entry's after
the usage and help texts, split at their line ends. A fragment with no letter in it (": ", "\\n") says
nothing on its own and is left out. The manual is rendered with mandoc, and
every run of blanks in both documents counts as one blank, so that a text
may wrap anywhere there. The rendered manual must also quote as it means to.
"""
import re
import subprocess
import sys

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


def code_of(source):
    """The source without its comments, which quote texts as they like, and
    without its includes."""
    return re.sub(r"//[^\n]*|^#include [^\n]*", "", source, flags=re.MULTILINE)


def literals(code):
    """The string literals, adjacent ones joined, unescaped."""
    joined = []
    end = None
    for match in LITERAL.finditer(code):
        text = re.sub(r"\\(.)", lambda escape: ESCAPES.get(escape.group(1), escape.group(1)),
                      match.group(1))
        if end is not None and code[end:match.start()].strip() == "":
            joined[-1] += text
        else:
            joined.append(text)
        end = match.end()
    return joined


def fragments(source):
    code = code_of(source)
    # The usage, the help and the version, which the manual gives in words.
    if "VERSION_TEXT" in code:
        code = code[code.index("VERSION_TEXT"):]
    found = []
    for literal in literals(code):
        for line in literal.split("\n"):
            line = " ".join(line.split())
            # A format for strftime is no text of a report (the time is).
            if re.search(r"[A-Za-z]", line) and "%" not in line and line not in found:
                found.append(line)
    return found


def flattened(text):
    return " ".join(text.split())


def main():
    manual_path, document_paths = sys.argv[1], sys.argv[2].split(",")
    texts = []
    for source_path in sys.argv[3:]:
        with open(source_path, encoding="utf-8") as source:
            texts += [text for text in fragments(source.read()) if text not in texts]
    manual = subprocess.run(["mandoc", "-T", "ascii", "-O", "width=1000", manual_path],
                            check=True, capture_output=True, text=True).stdout
    # mandoc's ascii output overstrikes bold and underlined letters.
    manual = re.sub(r".\x08", "", manual)
    pages = ""
    for path in document_paths:
        with open(path, encoding="utf-8") as page:
            pages += page.read() + "\n"
    documents = {"the manual": flattened(manual), "the documents": flattened(pages)}
    missing = [(name, text) for text in texts for name, document in documents.items()
               if text not in document]
    for name, text in missing:
        print(f"{name} lacks the report text: {text!r}")
    # A quoting macro that mandoc took as text (one inside a list item's
    # head) leaves its quotes unmatched: `a `b c''.
    broken = re.findall(r"`[^`']*`[^']*''", documents["the manual"])
    for quote in broken:
        print(f"the manual renders broken quotes: {quote}")
    failed = len(missing) + len(broken)
    print(f"{len(texts) * len(documents) - len(missing) + 1 - min(len(broken), 1)} passed, "
          f"{failed} failed")
    return 1 if failed or not texts else 0


if __name__ == "__main__":
    sys.exit(main())
