#!/usr/bin/env python3
"""Times ondrell against bsdtar (zip format) and zip/unzip, side by side in one
run, on two corpora: about 300 MB in a few thousand files, and 20,000 small
files of 0 to 4 KB in 250 directories; at level 9, 7-Zip's deflate at -mx9 as
well (the smallest deflate among the peers). Then large files (two of 512 MiB,
one of 1 GiB) against bsdtar, hostile archives (streams at deflate's largest
ratio, claimed sizes that lie; the largest directory, and directories that
lie) and, with BENCH_HUGE=1, a file of 1900 MiB.
Prints the table of wall times with the ratio ondrell / bsdtar beside the
target, the archive sizes, every program's peak memory beside every time with
whether ondrell stayed within 32 MiB, the system calls of extracting the small
files, and the machine's load. Started by bench/run.sh."""

import os, re, shutil, statistics, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ONDRELL = os.path.realpath(os.environ.get("ONDRELL", os.path.join(ROOT, "build", "ondrell")))
MEGABYTES = int(os.environ.get("BENCH_MB", "300"))
SMALL_FILES = int(os.environ.get("BENCH_SMALL_FILES", "20000"))
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
SCRATCH = os.environ.get("BENCH_DIR", "/tmp/ondrell-bench")
CORPORA = os.environ.get("BENCH_CORPORA", "big,small,large,hostile").split(",")
LARGE_MB = int(os.environ.get("BENCH_LARGE_MB", "512"))
LARGE_RUNS = int(os.environ.get("BENCH_LARGE_RUNS", "1"))
LARGE_PEERS = os.environ.get("BENCH_LARGE_PEERS", "bsdtar").split(",")
HUGE = os.environ.get("BENCH_HUGE") == "1"
HUGE_MB = int(os.environ.get("BENCH_HUGE_MB", "1900"))
MEMORY_BOUND_KB = 32 * 1024
LEVELS = [int(level) for level in os.environ.get("BENCH_LEVELS", "0,1,6,9").split(",")]
SEVEN_ZIP_CORPORA = os.environ.get("BENCH_7Z", "big").split(",")

# Ratio ondrell / bsdtar that the work aims at; "u" is measured against zip.
TARGETS = {
    "big": {"a -m6": 0.30, "a -m9": 0.60, "a -m1": 0.40, "a -m0": 0.9, "t -m6": 0.50,
            "x -m6": 0.60, "e -m6": 0.60, "l": 0.5, "u one file": 1.0},
    "small": {"a -m6": 0.35, "a -m9": 0.60, "a -m1": 0.40, "a -m0": 0.7, "t -m6": 0.50,
              "x -m6": 0.70, "e -m6": 0.70, "l": 0.5},
    "large": {"a -m6, two files": 0.30, "a -m6, one file": 0.35, "t, one file": 0.6, "x, one file": 0.7},
}

# Every ondrell run: (section, operation, peak KB), for the closing line on memory.
ONDRELL_PEAKS = []


def within_bound(peak_kb):
    return "yes" if peak_kb <= MEMORY_BOUND_KB else "no"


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


def run_once(argv, cwd, stdout, status=None):
    """Runs one command; returns wall seconds, processor seconds, peak KB.
    GNU time starts it: a child of this Python process would count the
    interpreter's memory, which it shares until the command is loaded.
    A failure ends the benchmark unless `status` (a list) takes its code."""
    usage = os.path.join(SCRATCH, "usage")
    start = time.perf_counter()
    child = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", usage] + argv, cwd=cwd,
                           stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if status is not None:
        status.append(child.returncode)
    elif child.returncode != 0:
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


def count_system_calls(pak, out, corpus):
    """x of the small files under strace, untimed: openat and close calls per
    file, and how many of the openat calls open a directory, beside the
    number of directories in the corpus."""
    if shutil.which("strace") is None:
        return ["", "strace is missing: no count of system calls (Debian package strace)."]
    files = directories = 0
    for _, subdirectories, names in os.walk(corpus):
        directories += len(subdirectories)
        files += len(names)
    summary, trace = os.path.join(SCRATCH, "strace-summary"), os.path.join(SCRATCH, "strace-openat")
    fresh_directory(out)()
    subprocess.run(["strace", "-f", "-c", "-o", summary, ONDRELL, "x", pak, out + "/"],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    calls = {}
    for line in open(summary):
        fields = line.split()
        # "% time seconds usecs/call calls [errors] syscall"
        if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
            calls[fields[-1]] = int(fields[3])
    fresh_directory(out)()
    subprocess.run(["strace", "-f", "-e", "trace=openat,open", "-o", trace, ONDRELL, "x", pak, out + "/"],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    directory_opens = sum(1 for line in open(trace) if "open" in line and "O_DIRECTORY" in line
                          and "resumed>" not in line)
    opens = calls.get("openat", 0) + calls.get("open", 0)
    closes = calls.get("close", 0)
    made = calls.get("mkdirat", 0) + calls.get("mkdir", 0)
    return ["", "x of the %d files under `strace -c -f` (untimed), %d directories in the corpus:" % (files, directories),
            "",
            "| calls | count | per file | per directory |", "|---|--:|--:|--:|",
            "| openat | %d | %.2f | %.1f |" % (opens, opens / files, opens / directories),
            "| close | %d | %.2f | %.1f |" % (closes, closes / files, closes / directories),
            "| openat of a directory (O_DIRECTORY) | %d | %.2f | %.2f |" % (
                directory_opens, directory_opens / files, directory_opens / directories),
            "| mkdir / mkdirat | %d | %.2f | %.2f |" % (made, made / files, made / directories),
            "", "One directory open per directory entered or made, not per file (at most %d + 16, for the "
            "destination and the current directory): %s." % (
                directories, "yes" if directory_opens <= directories + 16 else "no")]


def bench_corpus(kind, corpus):
    work = os.path.join(SCRATCH, "work-" + kind)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    rows = {}  # operation -> tool -> (wall, cpu, peak KB)

    def timed(operation, tool, argv, cwd=corpus, prepare=None):
        # 7-Zip's deflate at -mx9 takes minutes: one run.
        result = measure(argv, cwd, prepare, runs=1 if tool == "7z" else None)
        rows.setdefault(operation, {})[tool] = result
        if tool == "ondrell":
            ONDRELL_PEAKS.append((kind, operation, result[2]))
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
    calls = count_system_calls(pak, out, corpus) if kind == "small" else []
    return rows, sizes, calls


def report(kind, corpus, rows, sizes, calls, loads):
    lines = ["", "### %s: %s" % ("300 MB corpus" if kind == "big" else "small files",
                                 open(os.path.join(corpus, ".complete")).read().strip()),
             "", "| operation | ondrell s | bsdtar s | zip s | 7z s | ratio | target | met | "
             "peak MiB ondrell / bsdtar / zip / 7z | ondrell ≤ 32 MiB |",
             "|---|--:|--:|--:|--:|--:|--:|:-:|--:|:-:|"]
    for operation, by_tool in rows.items():
        ours = by_tool["ondrell"][0]
        peer = "bsdtar" if operation != "u one file" else "zip"
        ratio = ours / by_tool[peer][0]
        target = TARGETS[kind].get(operation)
        met = "" if target is None else ("yes" if ratio <= target else "no")
        cell = lambda tool: "%.3f" % by_tool[tool][0] if tool in by_tool else "–"
        memory = peak_cells(by_tool, ("ondrell", "bsdtar", "zip", "7z"))
        lines.append("| %s | %s | %s | %s | %s | %.2f%s | %s | %s | %s | %s |" % (
            operation, cell("ondrell"), cell("bsdtar"), cell("zip"), cell("7z"), ratio, "" if peer == "bsdtar" else " (zip)",
            "–" if target is None else "≤ %.2f" % target, met, memory, within_bound(by_tool["ondrell"][2])))
    lines += ["", "| archive bytes | ondrell | bsdtar | zip | 7z | ondrell / bsdtar | ondrell / 7z |",
              "|---|--:|--:|--:|--:|--:|--:|"]
    for level in LEVELS:
        seven = sizes.get(("7z", level))
        lines.append("| -m%d | %d | %d | %d | %s | %.4f | %s |" % (
            level, sizes["ondrell", level], sizes["bsdtar", level], sizes["zip", level],
            "–" if seven is None else seven, sizes["ondrell", level] / sizes["bsdtar", level],
            "–" if seven is None else "%.4f" % (sizes["ondrell", level] / seven)))
    lines += calls
    lines += ["", "Load: before %s; after %s." % loads]
    return "\n".join(lines)


def made(path, script, arguments, what):
    """Runs a generator of bench/ unless `path`/.complete shows its work done."""
    if not os.path.exists(os.path.join(path, ".complete")):
        print("Making %s in %s ..." % (what, path), flush=True)
        shutil.rmtree(path, ignore_errors=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", script)] + arguments, check=True)
    return path


def read_through(paths):
    """Reads files once so that the timed runs find them in the page cache."""
    for path in paths:
        with open(path, "rb") as source:
            while source.read(16 << 20):
                pass


def same_files(first, second):
    return subprocess.run(["cmp", "-s", first, second]).returncode == 0


def peak_cells(by_tool, tools):
    return " / ".join("%.1f" % (by_tool[tool][2] / 1024) if tool in by_tool else "–" for tool in tools)


def bench_large(corpus):
    """a -m6 of two files (one packs well, one random) and of one file twice
    their size, then t and x of both archives, against bsdtar (and zip when
    BENCH_LARGE_PEERS names it): one timed run each by default, from the page
    cache, with nothing left to write back from the run before."""
    work = os.path.join(SCRATCH, "work-large")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    out = os.path.join(work, "out")
    peers = [peer for peer in ("bsdtar", "zip") if peer in LARGE_PEERS]
    sets = {"two files": os.path.join(corpus, "pair"), "one file": os.path.join(corpus, "single")}
    read_through(os.path.join(directory, name) for directory in sets.values() for name in os.listdir(directory))
    rows = {}

    def timed(operation, tool, argv, cwd, prepare):
        result = measure(argv, cwd, prepare, runs=LARGE_RUNS)
        rows.setdefault(operation, {})[tool] = result
        if tool == "ondrell":
            ONDRELL_PEAKS.append(("large", operation, result[2]))
        print("  %-16s %-8s %8.3f s wall %8.3f s cpu %8d KB" % ((operation, tool) + result), flush=True)

    def removed(target):
        def prepare():
            if os.path.exists(target):
                os.remove(target)
            os.sync()
        return prepare

    archives = {}
    for label, directory in sets.items():
        stem = os.path.join(work, label.replace(" ", "-"))
        archives[label] = {"ondrell": stem + ".pak", "bsdtar": stem + "-bsdtar.zip", "zip": stem + "-zip.zip"}
        commands = {
            "ondrell": [ONDRELL, "a", "-m6", archives[label]["ondrell"]],
            "bsdtar": ["bsdtar", "-c", "-f", archives[label]["bsdtar"], "--format", "zip",
                       "--options", "zip:compression-level=6", "."],
            "zip": ["zip", "-q", "-r", "-6", archives[label]["zip"], "."],
        }
        for tool in ["ondrell"] + peers:
            timed("a -m6, " + label, tool, commands[tool], directory, removed(archives[label][tool]))
    for label, directory in sets.items():
        paths = archives[label]
        timed("t, " + label, "ondrell", [ONDRELL, "t", paths["ondrell"]], work, None)
        if "bsdtar" in peers:
            timed("t, " + label, "bsdtar", ["bsdtar", "-x", "-O", "-f", paths["bsdtar"]], work, None)
        if "zip" in peers:
            timed("t, " + label, "zip", ["unzip", "-t", "-q", paths["zip"]], work, None)
        timed("x, " + label, "ondrell", [ONDRELL, "x", paths["ondrell"], out + "/"], work, fresh_directory(out))
        for name in os.listdir(directory):
            if not same_files(os.path.join(directory, name), os.path.join(out, name)):
                sys.exit("ondrell x: %s differs from the file added" % name)
        if "bsdtar" in peers:
            timed("x, " + label, "bsdtar", ["bsdtar", "-x", "-f", paths["bsdtar"], "-C", out], work,
                  fresh_directory(out))
        if "zip" in peers:
            timed("x, " + label, "zip", ["unzip", "-q", "-o", paths["zip"], "-d", out], work, fresh_directory(out))
    sizes = {label: {tool: os.path.getsize(path) for tool, path in paths.items() if os.path.exists(path)}
             for label, paths in archives.items()}
    shutil.rmtree(work, ignore_errors=True)  # some 3 GB of archives
    return rows, sizes


def report_large(corpus, rows, sizes, loads):
    tools = ["ondrell", "bsdtar", "zip"]
    lines = ["", "### large files: %s" % open(os.path.join(corpus, ".complete")).read().strip(),
             "", "%d timed run%s each, from the page cache." % (LARGE_RUNS, "" if LARGE_RUNS == 1 else "s"),
             "", "| operation | ondrell s | ondrell cpu s | bsdtar s | zip s | ratio | target | met | "
             "peak MiB ondrell / bsdtar / zip | ondrell ≤ 32 MiB |",
             "|---|--:|--:|--:|--:|--:|--:|:-:|--:|:-:|"]
    for operation, by_tool in rows.items():
        ours = by_tool["ondrell"]
        ratio = ours[0] / by_tool["bsdtar"][0] if "bsdtar" in by_tool else None
        target = TARGETS["large"].get(operation)
        met = "" if target is None or ratio is None else ("yes" if ratio <= target else "no")
        cell = lambda tool: "%.3f" % by_tool[tool][0] if tool in by_tool else "–"
        lines.append("| %s | %s | %.3f | %s | %s | %s | %s | %s | %s | %s |" % (
            operation, cell("ondrell"), ours[1], cell("bsdtar"), cell("zip"),
            "–" if ratio is None else "%.2f" % ratio, "–" if target is None else "≤ %.2f" % target, met,
            peak_cells(by_tool, tools), within_bound(ours[2])))
    lines += ["", "| archive bytes | ondrell | bsdtar | zip | ondrell / bsdtar |", "|---|--:|--:|--:|--:|"]
    for label, by_tool in sizes.items():
        lines.append("| a -m6, %s | %d | %s | %s | %s |" % (
            label, by_tool["ondrell"], by_tool.get("bsdtar", "–"), by_tool.get("zip", "–"),
            "%.4f" % (by_tool["ondrell"] / by_tool["bsdtar"]) if "bsdtar" in by_tool else "–"))
    lines += ["", "Load: before %s; after %s." % loads]
    return "\n".join(lines)


def outcome(path):
    """Counts the outcomes that a reading command printed: entries Ok and
    bad, and the other per-entry texts; for l, the entries listed."""
    text = open(path, encoding="latin-1").read()
    entries = re.findall(r"^'.*'\.\.\. ?(.*)$", text, re.MULTILINE)
    if not entries:
        total = re.search(r"^Total files: (\d+)", text, re.MULTILINE)
        return "%s listed" % (total.group(1) if total else "none")
    counts = {}
    for result in entries:
        counts[result] = counts.get(result, 0) + 1
    return ", ".join("%d %s" % (count, result.rstrip(".!")) for result, count in counts.items())


def files_written(out):
    names = [os.path.join(directory, name) for directory, _, names in os.walk(out) for name in names]
    return len(names), sum(os.path.getsize(name) for name in names)


def run_reading_row(section, archive, command, work, check=None):
    """One run of l, t, x or e (with their switches: "l -v") on an archive
    that may be hostile: its status, wall time, peak memory, what it printed
    per entry and, for x and e, what it wrote (which `check` may look at).
    The destination is named relative to `work`, so that the longest stored
    names still fit a path. A failure is a result here, not the end of the
    benchmark."""
    out, printed = os.path.join(work, "out"), os.path.join(work, "printed")
    words = command.split()
    extracts = words[0] in ("x", "e")
    argv = [ONDRELL] + words + [archive] + (["out/"] if extracts else [])
    status = []
    fresh_directory(out)()
    with open(printed, "wb") as sink:
        wall, cpu, peak = run_once(argv, work, sink, status)
    ONDRELL_PEAKS.append((section, "%s %s" % (command, os.path.basename(archive)), peak))
    written = files_written(out) if extracts else None
    if check and words[0] == "x" and status[0] == 0:
        check(out)
    shutil.rmtree(out, ignore_errors=True)
    row = (os.path.basename(archive), command, wall, cpu, peak, status[0], outcome(printed), written)
    print("  %-20s %-5s %8.3f s wall %8.3f s cpu %8d KB status %d: %s" % row[:7], flush=True)
    return row


def run_update_row(section, archive, command, argv, cwd):
    """One update, ondrell alone, as a row of the reading table."""
    printed, status = os.path.join(SCRATCH, "printed-update"), []
    with open(printed, "wb") as sink:
        wall, cpu, peak = run_once([ONDRELL] + argv, cwd, sink, status)
    ONDRELL_PEAKS.append((section, "%s %s" % (command, archive), peak))
    row = (archive, command, wall, cpu, peak, status[0], outcome(printed), None)
    print("  %-20s %-5s %8.3f s wall %8.3f s cpu %8d KB status %d: %s" % row[:7], flush=True)
    return row


def many_files(root, count):
    """`count` small files in 256 directories, their paths as long as a
    selected path may be (259 characters); returns the root and the -ap path
    that makes each stored name 255 characters long, the most stored."""
    name_length = 258 - len(os.path.join(root, "d000", ""))
    inner = "p" * (255 - len("\\d000\\") - name_length)
    if not os.path.exists(os.path.join(root, ".complete")):
        print("Making %d files in %s ..." % (count, root), flush=True)
        shutil.rmtree(root, ignore_errors=True)
        for index in range(count):
            directory = os.path.join(root, "d%03d" % (index % 256))
            if index < 256:
                os.makedirs(directory)
            tail = "%05d.txt" % index
            with open(os.path.join(directory, "n" * (name_length - len(tail)) + tail), "w") as out:
                out.write("file %d\n" % index)
        open(os.path.join(root, ".complete"), "w").write("%d files\n" % count)
    return root, inner


def bench_big_directory(directory):
    """The archives with the largest directory: l, l -v, t, x, e of each
    (fewer of the hostile ones), then d of one entry of the 65,600, a, u,
    a -m6 and m of one small file and a -m9 and m -m9 of a file of 23 MB
    to the 65,599 left, a, a -m6 and a -m9 of
    65,600 files with the longest stored names into a new archive, and a -m9
    and m -m1 of 64,064 of them with a file of 23 MB; ondrell alone."""
    work = os.path.join(SCRATCH, "work-big-directory")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    commands = {"longest-names.pak": ("l", "l -v", "t", "x", "e"), "longest-read.pak": ("l", "l -v", "t", "e"),
                "far-first-block.pak": ("l", "t"), "count-lies.pak": ("l", "t"), "beyond-limit.pak": ("l", "t")}
    rows = [run_reading_row("big directory", os.path.join(directory, name), command, work)
            for name, names_commands in commands.items() for command in names_commands]
    pak, left, new = (os.path.join(work, name) for name in ("big.pak", "less.pak", "new.txt"))
    shutil.copyfile(os.path.join(directory, "longest-names.pak"), pak)
    one_entry = "d077\\" + "n" * (255 - 5 - 9) + "00077.bin"
    rows.append(run_update_row("big directory", "longest-names.pak", "d", ["d", "big.pak", one_entry], work))
    os.replace(pak, left)
    for switches in (["a"], ["u"], ["a", "-m6"], ["m", "-y"]):
        shutil.copyfile(left, pak)
        with open(new, "w") as out:
            out.write("a small file\n")
        rows.append(run_update_row("big directory", "65,599 left, one file", " ".join(switches),
                                   switches + ["big.pak", "new.txt"], work))
    # A file packed in pieces by the largest compressors, beside the largest
    # directory: the old records leave memory while it is packed.
    for switches in (["a", "-m9"], ["m", "-y", "-m9"]):
        shutil.copyfile(left, pak)
        with open(new, "wb") as out:
            out.write(b"".join(b"line %d of a large file beside the largest directory\n" % n
                               for n in range(400000)))
        rows.append(run_update_row("big directory", "65,599 left, a file of 23 MB", " ".join(switches),
                                   switches + ["big.pak", "new.txt"], work))
    files, inner = many_files(os.path.join(SCRATCH, "many-files"), 65600)
    for switches in (["a"], ["a", "-m6"], ["a", "-m9"]):
        if os.path.exists(pak):
            os.remove(pak)
        rows.append(run_update_row("big directory", "65,600 files, new", " ".join(switches + ["-r"]),
                                   switches + ["-r", "-ap" + inner, pak, "d*"], files))
    # The longest paths beside a file packed in pieces by the largest
    # compressors: the paths leave memory while the files are packed. 250 of
    # the 256 directories leave room for the large file; a move takes links
    # to the files, so that the corpus stays.
    masks = ["d0*", "d1*", "d20*", "d21*", "d22*", "d23*", "d24*", "zbig"]
    os.makedirs(os.path.join(files, "zbig"), exist_ok=True)
    with open(os.path.join(files, "zbig", "big.txt"), "wb") as out:
        out.write(b"".join(b"line %d of a large file beside the longest paths\n" % n for n in range(400000)))
    # Beside the corpus, under a name as long, so that the paths are too.
    linked = os.path.join(SCRATCH, "many-moved")
    for switches in (["a", "-m9"], ["m", "-y", "-m1"]):
        if os.path.exists(pak):
            os.remove(pak)
        source = files
        if switches[0] == "m":
            shutil.rmtree(linked, ignore_errors=True)
            shutil.copytree(files, linked, copy_function=os.link)
            source = linked
        rows.append(run_update_row("big directory", "64,064 files and one of 23 MB, new", " ".join(switches + ["-r"]),
                                   switches + ["-r", "-ap" + inner, pak] + masks, source))
    shutil.rmtree(linked, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)
    return rows


def report_reading_rows(title, rows, loads):
    lines = ["", "### %s" % title] + [
        "", "| archive | command | s | cpu s | peak MiB | ≤ 32 MiB | status | entries | files written |",
        "|---|---|--:|--:|--:|:-:|--:|---|--:|"]
    for archive, command, wall, cpu, peak, status, printed, written in rows:
        lines.append("| %s | %s | %.3f | %.3f | %.1f | %s | %d | %s | %s |" % (
            archive, command, wall, cpu, peak / 1024, within_bound(peak), status, printed,
            "–" if written is None else "%d, %d bytes" % written))
    lines += ["", "Load: before %s; after %s." % loads]
    return "\n".join(lines)


def bench_hostile(directory):
    """l, t and x of the hostile archives, one run each, ondrell alone."""
    work = os.path.join(SCRATCH, "work-hostile")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    rows = [run_reading_row("hostile", os.path.join(directory, name), command, work)
            for name in ("bombs.pak", "lies.pak") for command in ("l", "t", "x")]
    shutil.rmtree(work, ignore_errors=True)
    return rows


def bench_huge(directory):
    """a -m6 and a -m0 of one file of HUGE_MB MiB, then l, t and x of each
    archive: one run each, ondrell alone."""
    work = os.path.join(SCRATCH, "work-huge")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    source = os.path.join(directory, "huge.dat")
    read_through([source])
    rows = []
    for level in (6, 0):
        pak = os.path.join(work, "huge%d.pak" % level)
        status = []
        os.sync()
        wall, cpu, peak = run_once([ONDRELL, "a", "-m%d" % level, pak, "huge.dat"], directory,
                                   subprocess.DEVNULL, status)
        ONDRELL_PEAKS.append(("huge", "a -m%d" % level, peak))
        size = "archive of %d bytes" % os.path.getsize(pak) if status[0] == 0 else ""
        rows.append((os.path.basename(pak), "a -m%d" % level, wall, cpu, peak, status[0], size, None))
        print("  %-12s %-5s %8.3f s wall %8.3f s cpu %8d KB status %d" % rows[-1][:6], flush=True)
        if status[0] != 0:
            continue
        for command in ("l", "t", "x"):
            rows.append(run_reading_row("huge", pak, command, work, check=lambda out: same_files(
                source, os.path.join(out, "huge.dat")) or sys.exit("ondrell x: huge.dat differs from the file added")))
        os.remove(pak)
    shutil.rmtree(work, ignore_errors=True)
    return rows


def bench_section(kind):
    """One section of the report, closed by the time it took."""
    started = time.perf_counter()
    text = bench_kind(kind)
    return text + " The section took %.0f s." % (time.perf_counter() - started)


def bench_kind(kind):
    before = load()
    if kind in ("big", "small"):
        corpus = make_corpus(kind)
        print("\n%s, median of %d runs after one untimed run:" % (corpus, RUNS), flush=True)
        rows, sizes, calls = bench_corpus(kind, corpus)
        return report(kind, corpus, rows, sizes, calls, (before, load()))
    if kind == "large":
        corpus = made(os.path.join(SCRATCH, "large-%d" % LARGE_MB), "make_large.py", [
            os.path.join(SCRATCH, "large-%d" % LARGE_MB), str(LARGE_MB)], "the large files")
        print("\n%s:" % corpus, flush=True)
        rows, sizes = bench_large(corpus)
        return report_large(corpus, rows, sizes, (before, load()))
    if kind == "hostile":
        directory = os.path.join(SCRATCH, "hostile-%d" % (2 * LARGE_MB))
        made(directory, "make_hostile.py", [directory, str(2 * LARGE_MB)], "the hostile archives")
        print("\n%s:" % directory, flush=True)
        rows = bench_hostile(directory)
        text = report_reading_rows("hostile archives: " + open(os.path.join(directory, ".complete")).read().strip(),
                                   rows, (before, load()))
        directory = made(os.path.join(SCRATCH, "big-directory"), "make_big_directory.py",
                         [os.path.join(SCRATCH, "big-directory")], "the archives with the largest directory")
        print("\n%s:" % directory, flush=True)
        before = load()
        rows = bench_big_directory(directory)
        return text + "\n" + report_reading_rows(
            "largest directory: " + open(os.path.join(directory, ".complete")).read().strip(), rows,
            (before, load()))
    if kind == "huge":
        directory = os.path.join(SCRATCH, "huge-%d" % HUGE_MB)
        if not os.path.exists(os.path.join(directory, ".complete")):
            print("Making a file of %d MiB in %s ..." % (HUGE_MB, directory), flush=True)
            shutil.rmtree(directory, ignore_errors=True)
            os.makedirs(directory)
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_large.py"), "--one",
                            os.path.join(directory, "huge.dat"), str(HUGE_MB)], check=True)
            open(os.path.join(directory, ".complete"), "w").write("one file of %d MiB\n" % HUGE_MB)
        print("\n%s:" % directory, flush=True)
        rows = bench_huge(directory)
        return report_reading_rows("one file of %d MiB: a -m6 and a -m0, then l, t, x of each archive" % HUGE_MB,
                                   rows, (before, load()))
    sys.exit("unknown corpus %s (big, small, large, hostile)" % kind)


def memory_line():
    if not ONDRELL_PEAKS:
        return ""
    section, operation, peak = max(ONDRELL_PEAKS, key=lambda row: row[2])
    over = sum(1 for row in ONDRELL_PEAKS if row[2] > MEMORY_BOUND_KB)
    return ("Every ondrell run within 32 MiB of peak memory: %s (%d runs, %d above; the largest %.1f MiB, "
            "%s: %s).\n" % ("yes" if over == 0 else "no", len(ONDRELL_PEAKS), over, peak / 1024, section, operation))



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
    started = time.perf_counter()
    sections = [bench_section(kind) for kind in CORPORA + (["huge"] if HUGE and "huge" not in CORPORA else [])]
    text = "\n".join(sections) + "\n\n" + memory_line() + "\nratio: ondrell / bsdtar, wall time (u: ondrell / zip); " \
        "the whole run took %.0f s; uptime at the end: %s\n" % (
            time.perf_counter() - started, subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    print(text)
    with open(os.path.join(SCRATCH, "results.md"), "w") as results:
        results.write(text)


main()
