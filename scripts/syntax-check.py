#!/usr/bin/env python3
"""Syntax-only pass over a configured build tree, file by file, with warnings as errors.

Usage: syntax-check.py <build tree> [--skip-compiled <other tree>] [--only <regular expression>]

Checks every translation unit of <build tree>'s compile_commands.json (less those that the other
tree compiles for real), then every tracked header of the source tree on its own: a file that
includes only that header, compiled with the flags of a source file beside it. A batched build
hides a missing include that the file-by-file build and a lone header would show; this finds it
without compiling anything to objects. Prints each failure with the compiler's words; exits 1 if
any failed.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HEADER_EXTS = (".h", ".hpp")


def load_commands(tree):
    with open(os.path.join(tree, "compile_commands.json"), encoding="utf-8") as f:
        return json.load(f)


def syntax_args(entry, source):
    """The entry's compiler call turned into a syntax-only check of `source`."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD", entry["file"]):
            continue
        out.append(a)
    return out + ["-fsyntax-only", "-Werror", "-c", source]


def run(job):
    name, args, cwd = job
    proc = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    return name, proc.returncode, proc.stdout


def tracked_headers(top):
    files = subprocess.run(["git", "-C", top, "ls-files", "-z"], check=True,
                           stdout=subprocess.PIPE).stdout.decode().split("\0")
    return [f for f in files if f.endswith(HEADER_EXTS)]


def is_test_helper(header):
    return "/tests/" in header or header.startswith("testing/support/")


def flags_for_header(header, by_dir, includers):
    """The compile entry of a source beside the header, else of a nearer ancestor folder, else of
    a source that includes the header. A test helper takes the flags of a test that uses it (its
    definitions come from the test's target)."""
    if is_test_helper(header) and header in includers:
        return includers[header]
    d = os.path.dirname(header)
    while True:
        if d in by_dir:
            return by_dir[d]
        if not d:
            break
        d = os.path.dirname(d)
    return includers.get(header)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tree = os.path.abspath(sys.argv[1])
    skip = set()
    only = None
    args = sys.argv[2:]
    while len(args) >= 2:
        if args[0] == "--skip-compiled":
            skip = {os.path.realpath(e["file"]) for e in load_commands(args[1])}
        elif args[0] == "--only":
            only = re.compile(args[1])  # checks only the sources and headers whose path matches
        else:
            break
        args = args[2:]
    if args:
        print(__doc__, file=sys.stderr)
        return 2
    top = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, text=True,
                         stdout=subprocess.PIPE, cwd=os.path.dirname(__file__)).stdout.strip()
    entries = load_commands(tree)

    jobs = []
    by_dir = {}
    sources = []
    for e in entries:
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        rel = os.path.relpath(path, top)
        if rel.startswith(".."):
            continue  # generated sources live in the build tree
        by_dir.setdefault(os.path.dirname(rel), e)
        sources.append((rel, e))
        if path not in skip and (only is None or only.search(rel)):
            jobs.append((rel, syntax_args(e, path), e["directory"]))
    units = len(jobs)

    # A header that no folder of its own or above has sources for takes the flags of a source
    # that includes it.
    headers = tracked_headers(top)
    includers = {}
    wanted = {h for h in headers if is_test_helper(h) or flags_for_header(h, by_dir, {}) is None}
    for rel, e in sources:
        if not wanted:
            break
        try:
            with open(os.path.join(top, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        here = os.path.dirname(rel)
        for h in list(wanted):
            # A source may name a header of its own folder without the folder.
            near = os.path.dirname(h) == here and '"' + os.path.basename(h) + '"' in text
            if near or '"' + h + '"' in text:
                includers[h] = e
                wanted.discard(h)

    scratch = tempfile.mkdtemp(prefix="kolv-headers-")
    lone = 0
    missing = []
    for i, h in enumerate(headers):
        if only is not None and not only.search(h):
            continue
        e = flags_for_header(h, by_dir, includers)
        if e is None:
            missing.append(h)
            continue
        unit = os.path.join(scratch, "h%04d.cpp" % i)
        with open(unit, "w", encoding="utf-8") as f:
            f.write('#include "%s"\n' % os.path.join(top, h))
        jobs.append(("header " + h, syntax_args(e, unit), e["directory"]))
        lone += 1

    failed = []
    # The processors this process may run on (a container or taskset may give fewer than the machine has).
    with ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0)) or 2) as pool:
        for name, code, text in pool.map(run, jobs):
            if code != 0:
                failed.append(name)
                print("syntax-check: %s failed:\n%s" % (name, text.rstrip()), file=sys.stderr)
    for f in os.listdir(scratch):
        os.unlink(os.path.join(scratch, f))
    os.rmdir(scratch)

    for h in missing:
        print("syntax-check: no compile flags for %s (no source beside or including it)" % h,
              file=sys.stderr)
    print("syntax-check: %d source files and %d headers alone, %d failed, %d headers without flags"
          % (units, lone, len(failed), len(missing)))
    return 1 if failed or missing else 0


if __name__ == "__main__":
    sys.exit(main())
