#!/usr/bin/env python3
"""Times ondrell against bsdtar (zip format) and zip/unzip, side by side in one
run, on two corpora: about 300 MB in a few thousand files, and 20,000 small
files of 0 to 4 KB in 250 directories; at level 9, 7-Zip's deflate at -mx9 as
well (the smallest deflate among the peers). Prints the table of wall times
with the ratio ondrell / bsdtar beside the target, the archive sizes at every
level, each program's peak memory and the machine's load. Started by
bench/run.sh."""

import os, shutil, statistics, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ONDRELL = os.path.realpath(os.environ.get("ONDRELL", os.path.join(ROOT, "build", "ondrell")))
MEGABYTES = int(os.environ.get("BENCH_MB", "300"))
SMALL_FILES = int(os.environ.get("BENCH_SMALL_FILES", "20000"))
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
SCRATCH = os.environ.get("BENCH_DIR", "/tmp/ondrell-bench")
CORPORA = os.environ.get("BENCH_CORPORA", "big,small").split(",")
LEVELS = [int(level) for level in os.environ.get("BENCH_LEVELS", "0,1,6,9").split(",")]
SEVEN_ZIP_CORPORA = os.environ.get("BENCH_7Z", "big").split(",")

# Ratio ondrell / bsdtar that the work aims at; "u" is measured against zip.
TARGETS = {
    "big": {"a -m6": 0.30, "a -m9": 0.60, "a -m1": 0.40, "a -m0": 0.9, "t -m6": 0.50,
            "x -m6": 0.60, "e -m6": 0.60, "l": 0.5, "u one file": 1.0},
    "small": {"a -m6": 0.35, "a -m9": 0.60, "a -m1": 0.40, "a -m0": 0.7, "t -m6": 0.50,
              "x -m6": 0.70, "e -m6": 0.70, "l": 0.5},
}


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def make_corpus(kind):
    if kind == "big":
        path = os.path.join(SCRATCH, "corpus-%dmb" % MEGABYTES)
        arguments = [path, str(MEGABYTES)]
    else:
        path = os.path.join(SCRATCH, "small-%d" % SMALL_FILES)
        arguments = ["--small", path, str(SMALL_FILES)]
    if not os.path.exists(os.path.join(path, ".complete")):
        print("Making the corpus %s ..." % path, flush=True)
        shutil.rmtree(path, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_corpus.py")] + arguments, check=True)
    return path


def run_once(argv, cwd, stdout):
    """Runs one command; returns wall seconds, processor seconds, peak KB.
    GNU time starts it: a child of this Python process would count the
    interpreter's memory, which it shares until the command is loaded."""
    usage = os.path.join(SCRATCH, "usage")
    start = time.perf_counter()
    child = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", usage] + argv, cwd=cwd,
                           stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit("failed (%d): %s" % (child.returncode, " ".join(argv)))
    user, system, memory = open(usage).read().split()[-3:]
    return wall, float(user) + float(system), int(memory)


def measure(argv, cwd, prepare=None, runs=None):
    """One untimed run, then RUNS timed ones, each after `prepare`: the
    medians of wall and processor time and the largest peak memory. With
    `runs` = 1, one timed run alone."""
    runs = RUNS if runs is None else runs
    walls, cpus, peak = [], [], 0
    for run in range(runs + 1 if runs > 1 else 1):
        if prepare:
            prepare()
        with open(os.devnull, "wb") as sink:
            wall, cpu, memory = run_once(argv, cwd, sink)
        if run > 0 or runs == 1:
            walls.append(wall)
            cpus.append(cpu)
            peak = max(peak, memory)
    return statistics.median(walls), statistics.median(cpus), peak


def fresh_directory(path):
    def prepare():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        os.sync()  # the previous run's files are written back first
    return prepare


def copy_of(source, target):
    def prepare():
        shutil.copyfile(source, target)
        os.sync()
    return prepare


def bench_corpus(kind, corpus):
    work = os.path.join(SCRATCH, "work-" + kind)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    rows = {}  # operation -> tool -> (wall, cpu, peak KB)

    def timed(operation, tool, argv, cwd=corpus, prepare=None):
        # 7-Zip's deflate at -mx9 takes minutes: one run.
        result = measure(argv, cwd, prepare, runs=1 if tool == "7z" else None)
        rows.setdefault(operation, {})[tool] = result
        print("  %-11s %-8s %8.3f s wall %8.3f s cpu %8d KB" % ((operation, tool) + result), flush=True)

    def archive(tool, level):
        return os.path.join(work, "%s%d.%s" % (tool[0], level, "pak" if tool == "ondrell" else "zip"))

    for level in LEVELS:
        operation = "a -m%d" % level
        for tool, argv in (
            ("ondrell", [ONDRELL, "a", "-m%d" % level, "-r", archive("ondrell", level)]),
            ("bsdtar", ["bsdtar", "-c", "-f", archive("bsdtar", level), "--format", "zip", "--options",
                        "zip:compression=store" if level == 0 else "zip:compression-level=%d" % level, "."]),
            ("zip", ["zip", "-q", "-r", "-%d" % level, archive("zip", level), "."]),
        ) + ((("7z", ["7z", "a", "-bd", "-tzip", "-mx9", "-mm=Deflate", archive("7z", level), "."]),)
             if level == 9 and kind in SEVEN_ZIP_CORPORA and shutil.which("7z") else ()):
            target = archive(tool, level)
            timed(operation, tool, argv,
                  prepare=lambda target=target: os.path.exists(target) and os.remove(target))

    out = os.path.join(work, "out")
    reading = 6 if 6 in LEVELS else LEVELS[-1]
    pak, bsd, zipped = archive("ondrell", reading), archive("bsdtar", reading), archive("zip", reading)
    timed("x -m%d" % reading, "ondrell", [ONDRELL, "x", pak, out + "/"], prepare=fresh_directory(out))
    if subprocess.run(["diff", "-r", corpus, out], stdout=subprocess.DEVNULL).returncode != 0:
        sys.exit("ondrell x: the extracted tree differs from the corpus")
    timed("x -m%d" % reading, "bsdtar", ["bsdtar", "-x", "-f", bsd, "-C", out], prepare=fresh_directory(out))
    timed("x -m%d" % reading, "zip", ["unzip", "-q", "-o", zipped, "-d", out], prepare=fresh_directory(out))
    timed("e -m%d" % reading, "ondrell", [ONDRELL, "e", pak, out + "/"], prepare=fresh_directory(out))
    timed("e -m%d" % reading, "bsdtar", ["bsdtar", "-x", "-f", bsd, "-C", out, "-s", ",.*/,,"],
          prepare=fresh_directory(out))
    timed("e -m%d" % reading, "zip", ["unzip", "-q", "-o", "-j", zipped, "-d", out], prepare=fresh_directory(out))
    timed("t -m%d" % reading, "ondrell", [ONDRELL, "t", pak])
    timed("t -m%d" % reading, "bsdtar", ["bsdtar", "-x", "-O", "-f", bsd])
    timed("t -m%d" % reading, "zip", ["unzip", "-t", "-q", zipped])
    timed("l", "ondrell", [ONDRELL, "l", pak])
    timed("l", "bsdtar", ["bsdtar", "-t", "-v", "-f", bsd])
    timed("l", "zip", ["unzip", "-l", zipped])
    if kind == "big":
        # Replacing one small file of the archive made at the reading level:
        # each run starts from a copy of that archive. bsdtar does not update
        # zip archives; zip does, without syncing.
        small_file = sorted(os.path.join(directory, name)
                            for directory, _, names in os.walk(corpus) for name in names
                            if not name.startswith(".") and os.path.getsize(os.path.join(directory, name)) < 4096)[0]
        small_file = os.path.relpath(small_file, corpus)
        updated_pak, updated_zip = os.path.join(work, "u.pak"), os.path.join(work, "u.zip")
        timed("u one file", "ondrell", [ONDRELL, "u", "-m%d" % reading, updated_pak, small_file],
              prepare=copy_of(pak, updated_pak))
        timed("u one file", "zip", ["zip", "-q", "-%d" % reading, updated_zip, small_file],
              prepare=copy_of(zipped, updated_zip))

    sizes = {(tool, level): os.path.getsize(archive(tool, level))
             for tool in ("ondrell", "bsdtar", "zip", "7z") for level in LEVELS
             if os.path.exists(archive(tool, level))}
    return rows, sizes


def report(kind, corpus, rows, sizes, loads):
    lines = ["", "### %s: %s" % ("300 MB corpus" if kind == "big" else "small files",
                                 open(os.path.join(corpus, ".complete")).read().strip()),
             "", "| operation | ondrell s | bsdtar s | zip s | 7z s | ratio | target | met | "
             "peak MB ondrell / bsdtar / zip |",
             "|---|--:|--:|--:|--:|--:|--:|:-:|--:|"]
    for operation, by_tool in rows.items():
        ours = by_tool["ondrell"][0]
        peer = "bsdtar" if operation != "u one file" else "zip"
        ratio = ours / by_tool[peer][0]
        target = TARGETS[kind].get(operation)
        met = "" if target is None else ("yes" if ratio <= target else "no")
        cell = lambda tool: "%.3f" % by_tool[tool][0] if tool in by_tool else "–"
        memory = " / ".join("%.1f" % (by_tool[tool][2] / 1024) if tool in by_tool else "–"
                            for tool in ("ondrell", "bsdtar", "zip"))
        lines.append("| %s | %s | %s | %s | %s | %.2f%s | %s | %s | %s |" % (
            operation, cell("ondrell"), cell("bsdtar"), cell("zip"), cell("7z"), ratio, "" if peer == "bsdtar" else " (zip)",
            "–" if target is None else "≤ %.2f" % target, met, memory))
    lines += ["", "| archive bytes | ondrell | bsdtar | zip | 7z | ondrell / bsdtar | ondrell / 7z |",
              "|---|--:|--:|--:|--:|--:|--:|"]
    for level in LEVELS:
        seven = sizes.get(("7z", level))
        lines.append("| -m%d | %d | %d | %d | %s | %.4f | %s |" % (
            level, sizes["ondrell", level], sizes["bsdtar", level], sizes["zip", level],
            "–" if seven is None else seven, sizes["ondrell", level] / sizes["bsdtar", level],
            "–" if seven is None else "%.4f" % (sizes["ondrell", level] / seven)))
    lines += ["", "Load: before %s; after %s." % loads]
    return "\n".join(lines)


def main():
    if not os.access(ONDRELL, os.X_OK):
        sys.exit("No program at %s: build it first or set ONDRELL." % ONDRELL)
    for tool in ("bsdtar", "zip", "unzip", "/usr/bin/time"):
        if shutil.which(tool) is None:
            sys.exit("%s is needed (Debian packages libarchive-tools, zip, unzip, time)." % tool)
    os.makedirs(SCRATCH, exist_ok=True)
    banner = subprocess.run([ONDRELL], capture_output=True, text=True).stdout.splitlines()[1:3]
    print("ondrell: %s\n%s\nuptime: %s" % (ONDRELL, "\n".join(banner),
                                           subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()))
    sections = []
    for kind in CORPORA:
        corpus = make_corpus(kind)
        print("\n%s, median of %d runs after one untimed run:" % (corpus, RUNS), flush=True)
        before = load()
        rows, sizes = bench_corpus(kind, corpus)
        sections.append(report(kind, corpus, rows, sizes, (before, load())))
    text = "\n".join(sections) + "\n\nratio: ondrell / bsdtar, wall time (u: ondrell / zip); " \
        "uptime at the end: %s\n" % subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
    print(text)
    with open(os.path.join(SCRATCH, "results.md"), "w") as results:
        results.write(text)


main()
