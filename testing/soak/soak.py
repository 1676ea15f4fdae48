#!/usr/bin/env python3
# Random whole-program driving of Kolvane (kept out of CI): documents, menu commands, DDE texts,
# open/save/reopen and a signal at a random moment, each run checked for exit status 0, no sanitizer
# report and the DDE socket removed.
#   python3 testing/soak/soak.py --bin build-dev/bin --runs 500 --jobs 4 [--seed N] [--keep DIR]
# Use the sanitizer build (-DKOLV_SANITIZE=ON); failing runs are kept under --keep for a look.
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))

PLAIN_TYPES = ["Watch Integer", "Watch Enum", "8-Bit I2C Register", "No Such Type"]
TEVO_TYPES = ["TEVO_16bit_Module", "TEVO_16bit_Msk_Module", "TEVO_Register", "TEVO_32bit_Module",
              "TEVO_32bit_Memory", "TEVO_Port", "TEVO_Error_Display"]
BREG_TYPES = ["BREG_8Bit_Register", "BREG_16Bit_Register", "BREG_GetBitSlice", "BREG_SetBitSlice",
              "BREG_Int_Parameter", "BREG_String_Parameter", "BREG_Float_Parameter"]
READ_MODES = ["onRequest", "slow", "quick", "fast", "notReadable"]
SCRIPTS = [
    "set x 1",
    "addWatchItem added",
    "readAllWatchItems",
    "applyInits Default",
    "updateInits Default",
    "logMessage hello",
    "saveDocument",
    "while 1 {}",
    "deactivateAllWatchItems",
    "set value 7",
    "error oops",
]
# Menu commands of a document window that need no device and no file dialog answer.
COMMANDS = [1014, 1025, 1030, 1037, 1041, 1042, 1044, 1045, 1047, 1048, 1053, 1019, 1091, 1092, 1094,
            1028, 1029, 1026, 1022, 1023, 1024, 1012, 1060]


def item(rng, depth=0):
    kind = rng.random()
    types = PLAIN_TYPES if kind < 0.4 else TEVO_TYPES if kind < 0.7 else BREG_TYPES
    attrs = 'watchType="%s" readMode="%s" writeable="%s" active="%s"' % (
        rng.choice(types), rng.choice(READ_MODES), rng.choice(["true", "false"]), rng.choice(["true", "false"]))
    if rng.random() < 0.3:
        attrs += ' fromField="0x%x"' % rng.randrange(256)
    body = "<name>i%d</name>" % rng.randrange(1000)
    if rng.random() < 0.4:
        body += '<initValue set="Default" priority="%d">%d</initValue>' % (rng.randrange(10), rng.randrange(100))
    if rng.random() < 0.3:
        trig = rng.choice(["triggerOnRead", "triggerOnWrite", "triggerOnPropChange"])
        body += '<script %s="true"><line>%s</line></script>' % (trig, rng.choice(SCRIPTS[:7] + SCRIPTS[8:]))
    if depth < 3 and rng.random() < 0.25:
        body += "".join(item(rng, depth + 1) for _ in range(rng.randrange(1, 3)))
    return "<watchItem %s>%s</watchItem>" % (attrs, body)


def document(rng, name, notes):
    script = ""
    if rng.random() < 0.5:
        lines = ['if {$event eq "close"} { set f [open {%s} a]; puts $f closed; close $f }' % notes]
        lines.append('if {$event eq "open"} { %s }' % rng.choice(SCRIPTS))
        script = '<script triggerOnOpen="true" triggerOnClose="true" triggerOnSave="true">%s</script>' % "".join(
            "<line>%s</line>" % l.replace("&", "&amp;").replace("<", "&lt;") for l in lines)
    items = "".join(item(rng) for _ in range(rng.randrange(0, 12)))
    view = rng.choice(['viewAsList="true"', 'viewAsList="false"', ""])
    return '<?xml version="1.0" ?>\n<Kolvane %s>%s<name>%s</name>%s</Kolvane>\n' % (view, script, name, items)


def dde_texts(rng, folder):
    texts = []
    for _ in range(rng.randrange(0, 8)):
        pick = rng.randrange(10)
        doc = "d%d.kolv" % rng.randrange(3)
        if pick == 0:
            texts.append("openDocument {%s}" % os.path.join(folder, doc))
        elif pick == 1:
            texts.append("tellObj document %s; saveDocument as {%s}; endTellObj" % (doc, os.path.join(folder, "s" + doc)))
        elif pick == 2:
            texts.append("tellObj document %s; closeDocument; endTellObj" % doc)
        elif pick == 3:
            texts.append("tellObj document %s; addWatchItem x; readAllWatchItems; endTellObj" % doc)
        elif pick == 4:
            texts.append("set s \"%s\"; string length $s" % ("y" * rng.randrange(100, 17000)))
        elif pick == 5:
            texts.append("while 1 {}")
        elif pick == 6:
            texts.append("error [countObjects of type document]")
        elif pick == 7:
            texts.append("tellObj document %s; applyInits Default; writeAllWatchItems; endTellObj" % doc)
        elif pick == 8:
            texts.append("set offlineI2C %s" % rng.choice(["on", "off"]))
        else:
            texts.append("openDocument {%s}" % os.path.join(folder, "s" + doc))
    return texts


def run_once(args, index, seed):
    rng = random.Random(seed)
    folder = tempfile.mkdtemp(prefix="soak%d." % index, dir=args.tmp)
    env = dict(os.environ)
    env.update(HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
               KOLV_KIT_BACKEND="headless", ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1",
               LSAN_OPTIONS="suppressions=%s:print_suppressions=0" % os.path.join(TOP, "testing", "lsan.supp"))
    env.pop("DISPLAY", None)
    notes = os.path.join(folder, "notes.txt")
    docs = []
    for d in range(rng.randrange(0, 4)):
        path = os.path.join(folder, "d%d.kolv" % d)
        with open(path, "w") as f:
            f.write(document(rng, "d%d.kolv" % d, notes))
        docs.append(path)
    actions = []
    for _ in range(rng.randrange(0, 10)):
        actions.append("%d command %d" % (rng.randrange(0, 1500), rng.choice(COMMANDS)))
    ends_by_close = rng.random() < 0.2
    if ends_by_close:
        actions.append("%d close" % rng.randrange(500, 3000))
    with open(os.path.join(folder, "input.txt"), "w") as f:
        f.write("\n".join(sorted(actions, key=lambda a: int(a.split()[0]))) + "\n")
    env["KOLV_KIT_INPUT"] = os.path.join(folder, "input.txt")
    err = open(os.path.join(folder, "stderr.txt"), "w")
    out = open(os.path.join(folder, "stdout.txt"), "w")
    child = subprocess.Popen([os.path.join(args.bin, "Kolvane")] + docs, cwd=folder, env=env, stdout=out, stderr=err)
    service = os.path.join(folder, "kolvane", "dde")
    started = time.time()
    while time.time() - started < 60 and child.poll() is None:
        if os.path.isdir(service) and os.listdir(service):
            break
        time.sleep(0.05)
    served = child.poll() is None and os.path.isdir(service) and bool(os.listdir(service))
    clients = []
    texts = dde_texts(rng, folder)
    if texts and child.poll() is None:
        clients.append(subprocess.Popen([os.path.join(args.bin, "dde_client"), "--timeout", "20000"] + texts,
                                        cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    with open(os.path.join(folder, "texts.txt"), "w") as f:
        f.write("\n".join(texts) + "\n")
    time.sleep(rng.random() * 2.5)
    sig = rng.choice([signal.SIGTERM, signal.SIGINT])
    signalled = False
    if ends_by_close and rng.random() < 0.5:
        # The user's close may be refused (a document that keeps its changes) or wait for a script
        # that never returns: the signal is what ends such a program.
        try:
            child.wait(timeout=15)
        except subprocess.TimeoutExpired:
            pass
    if child.poll() is None:
        child.send_signal(sig)
        signalled = True
    problems = []
    try:
        code = child.wait(timeout=90)
    except subprocess.TimeoutExpired:
        child.kill()
        code = child.wait()
        problems.append("hang")
    for c in clients:
        try:
            c.wait(timeout=30)
        except subprocess.TimeoutExpired:
            c.kill()
            c.wait()
    err.close()
    out.close()
    if code != 0:
        problems.append("exit %d" % code)
    with open(os.path.join(folder, "stderr.txt"), errors="replace") as f:
        text = f.read()
    for marker in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
        if marker in text:
            problems.append(marker)
    if os.path.isdir(service) and os.listdir(service):
        problems.append("socket left")
    if problems and args.keep:
        shutil.copytree(folder, os.path.join(args.keep, "run%d" % index), dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("Kolvane3.*"))
    shutil.rmtree(folder, ignore_errors=True)
    if args.verbose:
        print("run %d: %d documents, %d actions, %d texts, served %s, %s, exit %d" % (
            index, len(docs), len(actions), len(texts), served, "signal" if signalled else "close", code), flush=True)
    return index, seed, signalled, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(TOP, "build-dev", "bin"))
    parser.add_argument("--runs", type=int, default=500)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--keep", default="")
    parser.add_argument("--tmp", default=None)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--only", type=int, default=-1, help="repeat one run of the seed")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    master = random.Random(args.seed)
    seeds = [master.randrange(1 << 30) for _ in range(args.runs)]
    runs = list(enumerate(seeds))
    if args.only >= 0:
        runs = [runs[args.only]]
    failed = 0
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for index, seed, signalled, problems in pool.map(lambda p: run_once(args, *p), runs):
            if problems:
                failed += 1
                print("run %d (seed %d, %s): %s" % (index, seed, "signal" if signalled else "close",
                                                    ", ".join(problems)), flush=True)
    print("seed %d: %d runs, %d failed" % (args.seed, len(runs), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
