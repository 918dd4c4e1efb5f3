"""Sorts the samples of `perf script -F ip,sym,dso --inline` of one `a` into
the parts of the work, by the functions on each sample's stack, and prints
each part's share. Used by bench/profile-add.sh."""
import collections
import sys

# The first rule that a stack meets names its part; the order matters.
PARTS = [
    ("piece walk: zlib inflate to the last block", lambda s: "pack_piece" in s and "inflate (/" in s),
    ("weighing: libdeflate on the sample and the middle run",
     lambda s: "weigh " in s and "libdeflate" in s),
    # The inlined frames of zlib's calls do not always show whether the
    # weighing made them: zlib's streams are one part.
    ("zlib: weighing's sample and middle run, short inputs, whole inputs",
     lambda s: "deflate_buffer" in s and "libz.so" in s),
    ("weighing: taking the sample", lambda s: "weigh " in s),
    ("compressor: libdeflate, page faults on its output",
     lambda s: "libdeflate_deflate_compress" in s and s.startswith("K")),
    ("compressor: libdeflate", lambda s: "libdeflate_deflate_compress" in s),
    ("Adler-32 of libdeflate's stream", lambda s: "libdeflate_zlib_compress" in s),
    ("reading the sources (calls, copies, page faults)", lambda s: "ksys_read" in s or "file_read" in s),
    ("writing the archive", lambda s: "ksys_write" in s or "file_write" in s),
    ("pack_piece: moving the piece's bytes", lambda s: "pack_piece" in s),
    ("buffers: pages given back, page faults",
     lambda s: "munmap" in s or "page_fault" in s or "LargeBuffer" in s),
    ("threads waiting and waking", lambda s: "futex" in s or "schedule" in s),
]


def stacks(lines):
    frames = []
    for line in lines:
        text = line.strip()
        if not text:
            if frames:
                yield frames
            frames = []
        elif line[0] in " \t":
            parts = text.split(None, 1)
            if len(parts) == 2:
                frames.append(parts[1])
    if frames:
        yield frames


def main():
    counts = collections.Counter()
    total = 0
    for frames in stacks(sys.stdin):
        total += 1
        # A leading K marks a sample taken in the kernel.
        text = ("K" if "kernel" in frames[0] else "U") + " " + " ".join(frames)
        counts[next((name for name, rule in PARTS if rule(text)), "other")] += 1
    if total == 0:
        sys.exit("no samples")
    for name, count in counts.most_common():
        print("%6.2f %%  %s" % (100.0 * count / total, name))
    print("%d samples" % total)


main()
