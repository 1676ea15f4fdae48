#!/usr/bin/env python3
"""Checks the links and pictures of README.md and docs/*.md.

    scripts/check-docs.py [files...]
    scripts/check-docs.py --self-test

Every relative link and picture must name a file or folder of the checkout, and a "#part" of a
link to a Markdown file must name one of its headings (as a repository page makes their anchors).
Links to the web are not followed. Exits 1 and names each broken one.
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# [text](target) and ![alt](target), the target up to a blank or ")"; <img src="...">.
LINK = re.compile(r'!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)')
IMG = re.compile(r'<img\s[^>]*src="([^"]+)"', re.IGNORECASE)
FENCE = re.compile(r'^\s*(```|~~~)')


def anchors_of(path, cache={}):
    if path not in cache:
        found = set()
        counts = {}
        in_fence = False
        with open(path, encoding='utf-8') as f:
            for line in f:
                if FENCE.match(line):
                    in_fence = not in_fence
                    continue
                m = None if in_fence else re.match(r'^#{1,6}\s+(.*?)\s*#*\s*$', line)
                if not m:
                    continue
                slug = re.sub(r'[^\w\- ]', '', m.group(1).strip().lower()).replace(' ', '-')
                n = counts.get(slug, 0)
                counts[slug] = n + 1
                found.add(slug if n == 0 else f'{slug}-{n}')
        cache[path] = found
    return cache[path]


def targets(path):
    in_fence = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                in_fence = not in_fence
                continue
            if in_fence:
                continue
            # Code spans are text, not links.
            text = re.sub(r'`[^`]*`', '', line)
            for m in list(LINK.finditer(text)) + list(IMG.finditer(text)):
                yield number, m.group(1)


def check(path, root=TOP):
    problems = []
    base = os.path.dirname(path)
    for number, target in targets(path):
        if re.match(r'^[a-z][a-z0-9+.-]*:', target, re.IGNORECASE):
            continue  # http:, https:, mailto:
        file_part, _, anchor = target.partition('#')
        resolved = os.path.normpath(os.path.join(base, file_part)) if file_part else path
        where = f'{os.path.relpath(path, root)}:{number}'
        if not os.path.exists(resolved):
            problems.append(f'{where}: {target}: no such file')
        elif not os.path.realpath(resolved).startswith(os.path.realpath(root) + os.sep):
            problems.append(f'{where}: {target}: outside the checkout')
        elif anchor and resolved.endswith('.md') and anchor not in anchors_of(resolved):
            problems.append(f'{where}: {target}: no heading "#{anchor}" there')
    return problems


def self_test():
    """Each kind of fault in a small folder must be found, and a sound page must pass."""
    import tempfile
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, 'docs', 'pictures'))
        open(os.path.join(d, 'docs', 'pictures', 'a.png'), 'wb').close()
        pages = {
            'good.md': '# Top part\n## A second part\n![a](pictures/a.png) [b](bad.md) [t](#top-part)'
                       ' [s](good.md#a-second-part) [w](https://example.org/x) `[c](no.md)`\n'
                       '```\n[d](no.md)\n```\n',
            'bad.md': '# Bad\n[x](missing.md)\n',
            'picture.md': '# P\n<img src="pictures/gone.png" width="400">\n',
            'anchor.md': '# P\n[x](good.md#no-such-part)\n',
        }
        for name, text in pages.items():
            with open(os.path.join(d, 'docs', name), 'w', encoding='utf-8') as f:
                f.write(text)
        results = {name: check(os.path.join(d, 'docs', name), d) for name in pages}
    expected = {'good.md': 0, 'bad.md': 1, 'picture.md': 1, 'anchor.md': 1}
    wrong = [n for n, c in expected.items() if len(results[n]) != c]
    for n in wrong:
        print(f'check-docs self-test: {n}: {results[n]}', file=sys.stderr)
    print(f'check-docs self-test: {"failed" if wrong else "passed"}')
    return 1 if wrong else 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    files = argv[1:]
    if not files:
        files = [os.path.join(TOP, 'README.md')]
        docs = os.path.join(TOP, 'docs')
        if os.path.isdir(docs):
            files += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith('.md'))
    problems = []
    for f in files:
        problems += check(os.path.abspath(f))
    for p in problems:
        print(f'check-docs: {p}', file=sys.stderr)
    print(f'check-docs: {len(files)} files, {len(problems)} broken links or pictures')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
