#!/usr/bin/python3
"""Makes a set of corpora of many kinds of data, for weighing what each
compression level writes (bench/codec-table.sh):

    /usr/bin/python3 bench/make_kinds.py DIRECTORY [NAME...]

Without NAMEs, the corpora of CORPORA; the held-out ones (HELD_OUT, kept
apart while the rule was chosen) and the generated ones that the guard was
tuned on (TUNING) only when named.

One directory per corpus under DIRECTORY, each with a file .complete written
last that names what it holds; a corpus that is complete is kept. Files are
copied from what the machine has (headers, the Python library, documentation,
programs and libraries, pictures) or generated from a fixed seed; the choice
among the machine's files is fixed too (sorted paths, a sample by their
names' checksums), so that one machine always gives the same corpora. With
NAMEs, only those corpora.

Needs the Python that has PIL (Debian python3-pil) for the pictures made from
the machine's PNG and JPEG files, and sox (Debian sox, libsox-fmt-all) for
the audio; without them those corpora are made of synthetic pixels and
samples instead. bench/codec-table.sh installs both when it runs as root."""

import gzip, io, math, os, random, shutil, struct, subprocess, sys, zlib

try:
    from PIL import Image
except ImportError:  # synthetic pictures instead
    Image = None

MB = 1024 * 1024


def files_under(roots, accept, skip_dirs=()):
    """Regular files (not links) under the roots that `accept` takes, by path."""
    found = []
    for root in roots:
        for directory, dirs, names in os.walk(root):
            dirs[:] = sorted(d for d in dirs if os.path.join(directory, d) not in skip_dirs)
            for name in names:
                path = os.path.join(directory, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    size = os.path.getsize(path)
                except OSError:
                    continue
                if accept(path, size):
                    found.append((path, size))
    return sorted(found)


def sample(found, budget, largest=None):
    """Files in the order of their names' checksums until `budget` bytes."""
    chosen, total = [], 0
    for path, size in sorted(found, key=lambda item: (zlib.crc32(item[0].encode()), item[0])):
        if largest is not None and size > largest:
            continue
        if total + size > budget:
            continue
        chosen.append(path)
        total += size
    return chosen


def readable(path):
    try:
        with open(path, "rb") as f:
            f.read(1)
        return True
    except OSError:
        return False


def copy_files(paths, target, transform=None):
    count = total = 0
    for index, path in enumerate(paths):
        if not readable(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if transform:
            data = transform(path, data)
            if data is None:
                continue
        name = "%05d_%s" % (index, os.path.basename(path))
        write(os.path.join(target, "d%02d" % (index % 20), name), data)
        count += 1
        total += len(data)
    return count, total


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def has_ext(*extensions):
    return lambda path, size: size > 0 and path.lower().endswith(extensions)


# ---- copied from the machine ----------------------------------------------

def c_headers(target):
    found = files_under(["/usr/include"], has_ext(".h"), skip_dirs=("/usr/include/c++",))
    return copy_files(sample(found, 12 * MB), target)


def cxx_headers(target):
    roots = ["/usr/include/c++"] + [os.path.join("/usr/include", d) for d in ("boost", "gtest", "gmock", "eigen3")]
    found = files_under([r for r in roots if os.path.isdir(r)],
                        lambda path, size: 0 < size and not path.endswith((".gch",)))
    return copy_files(sample(found, 12 * MB), target)


def python_sources(target):
    roots = [r for r in ("/usr/lib/python3.11", "/usr/lib/python3", "/usr/lib/python3.12", "/usr/lib/python3.13")
             if os.path.isdir(r)]
    found = files_under(roots, has_ext(".py"))
    return copy_files(sample(found, 12 * MB), target)


def small_text(target):
    """Whole text files of up to 4 KB: headers, Python, Perl, configuration
    and documentation."""
    roots = [r for r in ("/usr/include", "/usr/lib/python3.11", "/usr/share/perl", "/usr/share/perl5", "/etc",
                         "/usr/share/doc", "/usr/share/cmake-3.25") if os.path.isdir(r)]

    def accept(path, size):
        if not 0 < size <= 4096 or path.endswith((".gz", ".xz", ".bz2", ".png", ".pyc", ".mo", ".zip")):
            return False
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            return False
        return all(b >= 0x20 or b in (9, 10, 12, 13) for b in data) and b"\x7f" not in data

    found = files_under(roots, accept)
    return copy_files(sample(found, 64 * MB)[:5000], target)


def markup(target):
    found = files_under(["/usr/share"], has_ext(".html", ".htm", ".xml", ".xsl", ".svg", ".xhtml", ".docbook"))
    return copy_files(sample(found, 12 * MB, largest=2 * MB), target)


def manual_pages(target):
    """Manual pages, unpacked: troff markup."""
    found = files_under(["/usr/share/man"], has_ext(".gz"))

    def unpack(path, data):
        try:
            return gzip.decompress(data)
        except (OSError, EOFError):
            return None

    return copy_files(sample(found, 3 * MB), target, unpack)


def shared_libraries(target):
    found = files_under(["/usr/lib/x86_64-linux-gnu", "/usr/lib"],
                        lambda path, size: ".so" in os.path.basename(path) and size > 0 and is_elf(path))
    return copy_files(sample(found, 30 * MB, largest=8 * MB), target)


def executables(target):
    found = files_under(["/usr/bin", "/usr/sbin"], lambda path, size: size > 0 and is_elf(path))
    return copy_files(sample(found, 25 * MB, largest=8 * MB), target)


def small_binaries(target):
    """Compiled Python and message catalogues: binary files of a few KB."""
    found = files_under(["/usr/lib/python3.11", "/usr/share/locale"], has_ext(".pyc", ".mo"))
    return copy_files(sample(found, 8 * MB, largest=64 * 1024), target)


def compressed_pictures(target):
    found = files_under(["/usr/share", "/usr/lib"], has_ext(".png", ".jpg", ".jpeg", ".gif"))
    return copy_files(sample(found, 12 * MB), target)


def compressed_archives(target):
    found = files_under(["/usr/share/doc", "/usr/share/man", "/usr/share"], has_ext(".gz", ".xz", ".bz2", ".zip"))
    return copy_files(sample(sorted(set(found)), 12 * MB), target)


# ---- pictures, from the machine's pictures or synthetic ---------------------

def source_pictures(budget_pixels):
    """(width, height, RGBA bytes) of the machine's larger pictures, or of
    synthetic ones (gradients, shapes, noise) without PIL."""
    pictures, pixels = [], 0
    if Image is not None:
        found = files_under(["/usr/share", "/usr/lib"], lambda path, size: size >= 2048 and
                            path.lower().endswith((".png", ".jpg", ".jpeg")))
        for path in sample(found, 1 << 40):
            try:
                with Image.open(path) as image:
                    if image.width * image.height < 64 * 64:
                        continue
                    rgba = image.convert("RGBA")
                    pictures.append((rgba.width, rgba.height, rgba.tobytes()))
                    pixels += rgba.width * rgba.height
            except Exception:
                continue
            if pixels >= budget_pixels:
                return pictures
    rng = random.Random(7)
    while pixels < budget_pixels:
        width, height = rng.choice([(64, 64), (128, 128), (256, 256), (512, 256), (300, 200)])
        base = [rng.randrange(256) for _ in range(8)]
        out = bytearray()
        for y in range(height):
            for x in range(width):
                inside = (x - width / 2) ** 2 + (y - height / 3) ** 2 < (width / 4) ** 2
                noise = rng.randrange(12)
                out += bytes(((base[0] + x * base[1] // 64 + noise) & 255, (base[2] + y + noise) & 255,
                              (base[4] if inside else base[5]) & 255, 255 if inside else (x * 255 // width)))
        pictures.append((width, height, bytes(out)))
        pixels += width * height
    return pictures


def bmp(width, height, rgba):
    """24-bit BMP, rows bottom up, padded to four bytes."""
    row_bytes = (width * 3 + 3) & ~3
    body = bytearray()
    for y in range(height - 1, -1, -1):
        row = rgba[y * width * 4:(y + 1) * width * 4]
        line = bytearray(width * 3)
        line[0::3], line[1::3], line[2::3] = row[2::4], row[1::4], row[0::4]
        body += line + bytes(row_bytes - width * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


def tga(width, height, rgba, run_length):
    """32-bit TGA, BGRA, plain or run-length packed."""
    pixels = bytearray(width * height * 4)
    pixels[0::4], pixels[1::4], pixels[2::4], pixels[3::4] = rgba[2::4], rgba[1::4], rgba[0::4], rgba[3::4]
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if run_length else 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    if not run_length:
        return header + bytes(pixels)
    out = bytearray()
    for y in range(height):
        row = [bytes(pixels[(y * width + x) * 4:(y * width + x) * 4 + 4]) for x in range(width)]
        x = 0
        while x < width:
            run = 1
            while x + run < width and run < 128 and row[x + run] == row[x]:
                run += 1
            if run > 1:
                out += bytes([0x80 | (run - 1)]) + row[x]
                x += run
                continue
            start = x
            while x < width and x - start < 128 and (x + 1 >= width or row[x + 1] != row[x]):
                x += 1
            out += bytes([x - start - 1]) + b"".join(row[start:x])
    return header + bytes(out)


def halve(width, height, rgba):
    w, h = max(1, width // 2), max(1, height // 2)
    out = bytearray(w * h * 4)
    for y in range(h):
        for x in range(w):
            for c in range(4):
                total = 0
                for dy in (0, 1):
                    for dx in (0, 1):
                        sx, sy = min(width - 1, 2 * x + dx), min(height - 1, 2 * y + dy)
                        total += rgba[(sy * width + sx) * 4 + c]
                out[(y * w + x) * 4 + c] = total // 4
    return w, h, bytes(out)


def bc1(width, height, rgba):
    """Block-compressed colour, 8 bytes per 4×4 block: two 5:6:5 end points
    (the block's darkest and brightest pixel) and a 2-bit index per pixel."""
    def rgb565(p):
        return ((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3)

    out = bytearray()
    for by in range(0, height - 3, 4):
        for bx in range(0, width - 3, 4):
            block = [rgba[((by + y) * width + bx + x) * 4:((by + y) * width + bx + x) * 4 + 3]
                     for y in range(4) for x in range(4)]
            bright = max(block, key=sum)
            dark = min(block, key=sum)
            high, low = sum(bright), sum(dark)
            indices = 0
            for i, p in enumerate(block):
                level = 0 if high == low else round(3 * (high - sum(p)) / (high - low))
                indices |= [0, 2, 3, 1][level] << (2 * i)
            out += struct.pack("<HHI", rgb565(bright), rgb565(dark), indices)
    return bytes(out)


def dds_header(width, height, mips, four_cc, linear_size):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000
    pixel_format = struct.pack("<II4sIIIII", 32, 0x4 if four_cc else 0x41, four_cc or b"\0\0\0\0",
                               0 if four_cc else 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    return (b"DDS " + struct.pack("<IIIIIII", 124, flags, height, width, linear_size, 0, mips) + bytes(44) +
            pixel_format + struct.pack("<IIIII", 0x401008, 0, 0, 0, 0))


def textures(target):
    """Raw textures with their mip chains, as games keep them: BGRA and
    block-compressed, each behind a 128-byte header."""
    count = total = 0
    # At most 512×512, so that making the mips in Python stays quick.
    for index, (width, height, rgba) in enumerate(cropped(source_pictures(2_000_000), 512)):
        compressed = index % 2 == 1 and width >= 8 and height >= 8
        levels, body, w, h, pixels = 0, bytearray(), width, height, rgba
        while True:
            if compressed:
                if w < 4 or h < 4:
                    break
                body += bc1(w, h, pixels)
            else:
                bgra = bytearray(pixels)
                bgra[0::4], bgra[2::4] = pixels[2::4], pixels[0::4]
                body += bgra
            levels += 1
            if w == 1 and h == 1:
                break
            w, h, pixels = halve(w, h, pixels)
        data = dds_header(width, height, levels, b"DXT1" if compressed else None, len(body)) + bytes(body)
        write(os.path.join(target, "t%04d.dds" % index), data)
        count += 1
        total += len(data)
    return count, total


def cropped(pictures, limit):
    for width, height, rgba in pictures:
        w, h = min(width, limit), min(height, limit)
        if (w, h) != (width, height):
            rgba = b"".join(rgba[y * width * 4:(y * width + w) * 4] for y in range(h))
        yield w, h, rgba


def bitmaps(target):
    count = total = 0
    for index, picture in enumerate(cropped(source_pictures(4_000_000), 1024)):
        data = bmp(*picture)
        write(os.path.join(target, "p%04d.bmp" % index), data)
        count, total = count + 1, total + len(data)
    return count, total


def targas(target):
    count = total = 0
    pictures = source_pictures(6_000_000)[::-1]  # others than the bitmaps' first ones
    for index, picture in enumerate(cropped(pictures, 1024)):
        data = tga(*picture, run_length=index % 2 == 0)
        write(os.path.join(target, "p%04d.tga" % index), data)
        count, total = count + 1, total + len(data)
    return count, total


# ---- audio ------------------------------------------------------------------

SOUNDS = [  # sox synthesis: seconds, then the effect chain
    (6, "synth 6 sine 220-880 gain -6"),
    (4, "synth 4 pluck A3 pluck E4 gain -3 reverb"),
    (5, "synth 5 brownnoise gain -12 lowpass 800"),
    (3, "synth 3 square 110 tremolo 6 gain -9"),
    (8, "synth 8 pinknoise gain -18 highpass 300 fade 0.5 8 1"),
    (4, "synth 4 triangle 330 sine 495 gain -6 chorus 0.7 0.9 55 0.4 0.25 2 -t"),
    (2, "synth 2 whitenoise gain -24 fade 0.1 2 1.5"),
    (6, "synth 6 sine 440 sine 554 gain -8 echo 0.8 0.88 60 0.4"),
    (1, "synth 1 pluck C4 gain -2"),
    (3, "synth 3 sawtooth 55-110 gain -10 lowpass 2000"),
]


def synthetic_wave(seconds, seed):
    """Stereo 16-bit samples of a few notes with noise, without sox."""
    rng, rate = random.Random(seed), 22050
    notes = [rng.choice([110, 165, 220, 247, 330, 440]) for _ in range(4)]
    frames = bytearray()
    for i in range(seconds * rate):
        t = i / rate
        value = sum(math.sin(2 * math.pi * n * t) for n in notes) / 4 * math.exp(-(t % 1) * 3)
        value += rng.uniform(-0.02, 0.02)
        sample = int(max(-1, min(1, value)) * 20000)
        frames += struct.pack("<hh", sample, sample // 2)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(frames), b"WAVE", b"fmt ", 16, 1, 2, rate,
                         rate * 4, 4, 16, b"data", len(frames))
    return header + bytes(frames)


def waves(target):
    count = total = 0
    os.makedirs(target, exist_ok=True)
    sox = shutil.which("sox")
    for index, (seconds, effects) in enumerate(SOUNDS):
        path = os.path.join(target, "s%02d.wav" % index)
        rates = ["-r", "44100" if index % 2 == 0 else "22050", "-c", "2" if index % 3 else "1", "-b", "16"]
        if sox is None or subprocess.run([sox, "-n"] + rates + [path] + effects.split(),
                                         stderr=subprocess.DEVNULL).returncode != 0:
            write(path, synthetic_wave(seconds, index))
        count, total = count + 1, total + os.path.getsize(path)
    found = files_under(["/usr/share", "/usr/lib"], has_ext(".wav"))
    extra = copy_files(sample(found, 4 * MB), os.path.join(target, "machine"))
    return count + extra[0], total + extra[1]


def compressed_audio(target, waves_directory):
    """Ogg Vorbis and FLAC made from the waves by sox, and the machine's own
    MP3 and Ogg files."""
    count = total = 0
    os.makedirs(target, exist_ok=True)
    sox = shutil.which("sox")
    if sox is not None:
        for index, name in enumerate(sorted(n for n in os.listdir(waves_directory) if n.endswith(".wav"))):
            for extension, options in (("ogg", ["-C", "3" if index % 2 else "6"]), ("flac", [])):
                path = os.path.join(target, "%s.%s" % (name[:-4], extension))
                if subprocess.run([sox, os.path.join(waves_directory, name)] + options + [path],
                                  stderr=subprocess.DEVNULL).returncode == 0:
                    count, total = count + 1, total + os.path.getsize(path)
    found = files_under(["/usr/share", "/usr/lib"], has_ext(".mp3", ".ogg", ".oga", ".flac"))
    extra = copy_files(sample(found, 4 * MB), os.path.join(target, "machine"))
    if count + extra[0] == 0:  # nothing to compress with: noise stands in
        rng = random.Random(11)
        for index in range(20):
            write(os.path.join(target, "n%02d.ogg" % index), rng.randbytes(rng.randint(2000, 300000)))
            count += 1
    return count + extra[0], total + extra[1]


# ---- game-like tables -------------------------------------------------------

def game_tables(target):
    """Records as a game keeps them: item tables (ids, names in fixed fields,
    flags, floats), tile maps of 16-bit cells with runs, animation frame
    tables, and string tables with their offsets."""
    rng = random.Random(5)
    names = ["sword", "shield", "potion", "arrow", "helm", "ring", "scroll", "gem", "torch", "rope", "key",
             "boots", "cloak", "wand", "axe", "bow", "lute", "map", "bread", "lamp"]
    adjectives = ["old", "iron", "golden", "cursed", "fine", "rusty", "elven", "heavy", "small", "royal"]
    count = total = 0
    for index in range(160):
        kind = index % 4
        records = int(math.exp(rng.uniform(math.log(4), math.log(20000))))
        out = bytearray(struct.pack("<4sII", b"TBL%d" % kind, records, index))
        if kind == 0:
            for record in range(records):
                name = ("%s %s" % (rng.choice(adjectives), rng.choice(names))).encode()
                out += struct.pack("<I32sHHffffiiB3x", 1000 + record, name, rng.choice([0, 1, 3, 16, 17]),
                                   rng.randrange(100), round(rng.uniform(0, 50), 1), rng.choice([0.0, 1.0, 2.5]),
                                   rng.gauss(10, 3), 1.0, rng.randrange(-5, 6), rng.choice([0, 100, 250, 1000]),
                                   rng.randrange(4))
        elif kind == 1:
            width = rng.choice([32, 64, 128, 256])
            for _ in range(max(1, records // width)):
                x = 0
                while x < width:
                    run = min(width - x, rng.choice([1, 1, 2, 3, 5, 8, 20]))
                    out += struct.pack("<H", rng.choice([0, 1, 1, 2, 7, 40, 41, rng.randrange(512)])) * run
                    x += run
        elif kind == 2:
            for record in range(records):
                out += struct.pack("<HHhhhhBBH", record % 64, rng.randrange(16) * 64, rng.randrange(-32, 32),
                                   rng.randrange(-64, 0), rng.choice([32, 48, 64]), rng.choice([32, 64]),
                                   rng.randrange(8), 100, rng.randrange(1 << 16))
        else:
            strings = [("%s_%d" % (rng.choice(names).upper(), i)).encode() + b"\0" +
                       " ".join(rng.choice(adjectives + names) for _ in range(rng.randint(2, 12))).encode() + b"\0"
                       for i in range(records)]
            offset = 12 + 4 * records
            for s in strings:
                out += struct.pack("<I", offset)
                offset += len(s)
            out += b"".join(strings)
        write(os.path.join(target, "t%03d.tbl" % index), bytes(out))
        count, total = count + 1, total + len(out)
    return count, total


# ---- held out: kinds that the rule was not weighed on -----------------------

def perl_sources(target):
    found = files_under(["/usr/share/perl", "/usr/share/perl5", "/usr/lib/x86_64-linux-gnu/perl"],
                        has_ext(".pm", ".pl", ".pod"))
    return copy_files(sample(found, 12 * MB), target)


def static_libraries(target):
    found = files_under(["/usr/lib/x86_64-linux-gnu", "/usr/lib"], has_ext(".a", ".o"))
    return copy_files(sample(found, 20 * MB, largest=6 * MB), target)


def package_lists(target):
    """The package manager's own files: file lists, checksums, scripts and
    the repository's package lists."""
    found = files_under(["/var/lib/dpkg/info", "/var/lib/apt/lists"], lambda path, size: size > 0)
    return copy_files(sample(found, 16 * MB, largest=6 * MB), target)


def debian_packages(target):
    found = files_under(["/var/cache/apt/archives"], has_ext(".deb"))
    return copy_files(sample(found, 16 * MB, largest=4 * MB), target)


def locales_and_zones(target):
    found = files_under(["/usr/share/i18n", "/usr/share/zoneinfo", "/usr/lib/locale"], lambda path, size: size > 0)
    return copy_files(sample(found, 10 * MB), target)


def portable_pixmaps(target):
    """Raw PPM and PGM pictures, from the machine's pictures taken last first."""
    count = total = 0
    for index, (width, height, rgba) in enumerate(cropped(source_pictures(8_000_000)[::-1][:40], 800)):
        if index % 3 == 2:
            grey = bytes((r * 299 + g * 587 + b * 114) // 1000
                         for r, g, b in zip(rgba[0::4], rgba[1::4], rgba[2::4]))
            data = b"P5\n%d %d\n255\n" % (width, height) + grey
            name = "p%04d.pgm" % index
        else:
            rgb = bytearray(width * height * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
            data = b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb)
            name = "p%04d.ppm" % index
        write(os.path.join(target, name), data)
        count, total = count + 1, total + len(data)
    return count, total


HELD_OUT_SOUNDS = [  # other rates, depths and byte orders than SOUNDS
    ("wav", ["-r", "11025", "-c", "1", "-b", "8"], "synth 5 sine 300-600 vibrato 5 30 gain -4"),
    ("wav", ["-r", "48000", "-c", "2", "-b", "24"], "synth 4 pluck G3 pluck D4 gain -6 reverb 60"),
    ("aiff", ["-r", "22050", "-c", "1", "-b", "16"], "synth 6 triangle 180 sine 270 gain -8 tremolo 3 40"),
    ("wav", ["-r", "16000", "-c", "1", "-b", "16"], "synth 8 pinknoise gain -20 bandpass 1000 300 fade 0.2 8 2"),
    ("wav", ["-r", "44100", "-c", "2", "-b", "16"], "synth 6 square 82 square 123 gain -14 lowpass 1500 echo 0.8 0.7 120 0.3"),
    ("wav", ["-r", "32000", "-c", "1", "-b", "16"], "synth 3 sine 1000 gain -30 fade 0.5 3 0.5"),
    ("au", ["-r", "8000", "-c", "1", "-b", "16"], "synth 10 sawtooth 100-400 gain -9 lowpass 1200"),
]


def held_out_sound(target):
    count = total = 0
    os.makedirs(target, exist_ok=True)
    sox = shutil.which("sox")
    for index, (extension, rates, effects) in enumerate(HELD_OUT_SOUNDS):
        path = os.path.join(target, "h%02d.%s" % (index, extension))
        if sox is None or subprocess.run([sox, "-n"] + rates + [path] + effects.split(),
                                         stderr=subprocess.DEVNULL).returncode != 0:
            write(path, synthetic_wave(3 + index, 100 + index))
        count, total = count + 1, total + os.path.getsize(path)
    return count, total


def meshes(target):
    """Game meshes: vertex arrays of floats (position, normal, texture
    coordinates) of parametric surfaces and their 16-bit index lists, and
    save games of small records."""
    rng = random.Random(23)
    count = total = 0
    for index in range(60):
        rings, segments = rng.randint(8, 120), rng.randint(8, 120)
        radius, twist = rng.uniform(0.5, 20), rng.uniform(0, 3)
        out = bytearray(struct.pack("<4sHH", b"MESH", rings, segments))
        for i in range(rings):
            for j in range(segments):
                u, v = i / (rings - 1), j / segments
                theta, phi = 2 * math.pi * v + twist * u, math.pi * u
                x, y, z = math.sin(phi) * math.cos(theta), math.cos(phi), math.sin(phi) * math.sin(theta)
                out += struct.pack("<8f", radius * x, radius * y, radius * z, x, y, z, u, v)
        for i in range(rings - 1):
            for j in range(segments):
                a, b = i * segments + j, i * segments + (j + 1) % segments
                out += struct.pack("<6H", a & 0xFFFF, (a + segments) & 0xFFFF, b & 0xFFFF, b & 0xFFFF,
                                   (a + segments) & 0xFFFF, (b + segments) & 0xFFFF)
        write(os.path.join(target, "m%03d.mesh" % index), bytes(out))
        count, total = count + 1, total + len(out)
    for index in range(40):
        out = bytearray(b"SAVE")
        for _ in range(rng.randint(50, 5000)):
            out += struct.pack("<IhhBBHf", rng.randrange(1 << 20), rng.randrange(-500, 500), rng.randrange(-500, 500),
                               rng.randrange(8), rng.choice([0, 0, 1, 255]), rng.randrange(100), rng.random() * 100)
        write(os.path.join(target, "s%03d.sav" % index), bytes(out))
        count, total = count + 1, total + len(out)
    return count, total


def records_as_text(target):
    """JSON and CSV exports of generated records, of many sizes."""
    rng = random.Random(31)
    cities = ["Arden", "Belmar", "Corin", "Dusk", "Elmstead", "Farrow", "Glen", "Holt", "Ister", "Jorvik"]
    count = total = 0
    for index in range(300):
        rows = int(math.exp(rng.uniform(math.log(2), math.log(6000))))
        if index % 2:
            lines = ["id,name,city,level,gold,last_seen"]
            for row in range(rows):
                lines.append("%d,%s%d,%s,%d,%.2f,2026-%02d-%02dT%02d:%02d:%02dZ" % (
                    row, rng.choice(["hero", "mage", "rogue"]), rng.randrange(10000), rng.choice(cities),
                    rng.randrange(1, 60), rng.random() * 10000, rng.randint(1, 12), rng.randint(1, 28),
                    rng.randrange(24), rng.randrange(60), rng.randrange(60)))
            data = ("\n".join(lines) + "\n").encode()
            name = "r%03d.csv" % index
        else:
            items = ['{"id": %d, "name": "%s", "city": "%s", "stats": [%s], "active": %s}' % (
                row, rng.choice(["hero", "mage", "rogue"]) + str(rng.randrange(10000)), rng.choice(cities),
                ", ".join(str(rng.randrange(100)) for _ in range(rng.randint(1, 6))), rng.choice(["true", "false"]))
                for row in range(rows)]
            data = ("[\n  " + ",\n  ".join(items) + "\n]\n").encode()
            name = "r%03d.json" % index
        write(os.path.join(target, name), data)
        count, total = count + 1, total + len(data)
    return count, total


# ---- generated text and records of few symbols -------------------------------
# Each maker takes a seed and its parameters, so that the rule can be tuned on
# one draw (TUNING) and checked on others that it never saw (HELD_OUT).

def generated_sizes(rng, budget, smallest=1024, largest=4 * MB):
    """File sizes spread evenly in log between `smallest` and `largest`,
    until `budget` bytes."""
    sizes, total = [], 0
    while total < budget:
        size = int(math.exp(rng.uniform(math.log(smallest), math.log(largest))))
        sizes.append(size)
        total += size
    return sizes


def write_generated(target, stem, extension, sizes, make):
    """Writes one file per size, each made by make(index, size) (bytes, cut to size)."""
    count = total = 0
    for index, size in enumerate(sizes):
        data = make(index, size)[:size]
        write(os.path.join(target, "%s%03d.%s" % (stem, index, extension)), data)
        count, total = count + 1, total + len(data)
    return count, total


def random_words(seed, vocabularies, words_per_line, budget=12 * MB):
    """Words drawn at random from vocabularies of the sizes given (words of
    two to four syllables), a fixed number of words a line per file."""
    def make_kind(target):
        rng = random.Random(seed)
        syllables = [c + v for c in "bdfgklmnprstvz" for v in "aeiou"] + ["th", "ch", "sh", "qu"]

        def make(index, size):
            vocabulary = [("".join(rng.choice(syllables) for _ in range(rng.randint(2, 4)))).encode()
                          for _ in range(rng.choice(vocabularies))]
            per_line, lines, length = rng.choice(words_per_line), [], 0
            while length < size:
                line = b" ".join(rng.choice(vocabulary) for _ in range(per_line))
                lines.append(line)
                length += len(line) + 1
            return b"\n".join(lines) + b"\n"
        return write_generated(target, "w", "txt", generated_sizes(rng, budget), make)
    return make_kind


def counting(seed, budget=12 * MB):
    """Counting numbers, one or several a line: decimal and hexadecimal, from
    several starts and steps, some with a fixed width."""
    def make_kind(target):
        rng = random.Random(seed)

        def make(index, size):
            start, step = rng.choice([0, 1, 1000, 123456, 10 ** 9]), rng.choice([1, 1, 2, 3, 7, 16, 1000])
            form = rng.choice(["%d", "%x", "%08x", "0x%X", "%010d", "%d,%d", "%x %d"])
            separator = rng.choice([b"\n", b"\n", b" ", b","])
            parts, length, n = [], 0, start
            while length < size:
                text = (form % ((n, n * 3) if form.count("%") == 2 else n)).encode()
                parts.append(text)
                length += len(text) + 1
                n += step
            return separator.join(parts) + b"\n"
        return write_generated(target, "n", "txt", generated_sizes(rng, budget), make)
    return make_kind


def logs_and_csv(seed, budget=12 * MB):
    """Log lines and CSV rows with counters, timestamps and a few levels and
    messages."""
    def make_kind(target):
        rng = random.Random(seed)
        levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
        messages = ["connection accepted", "request served", "cache miss", "retrying", "queue full",
                    "user logged in", "checkpoint written", "slow query", "timeout", "shutdown requested"]

        def make(index, size):
            t, n, lines, length = rng.randrange(1_600_000_000, 1_800_000_000), 0, [], 0
            csv_form = index % 2 == 1
            while length < size:
                t += rng.choice([0, 0, 1, 1, 2, 5])
                n += 1
                stamp = "%d-%02d-%02d %02d:%02d:%02d.%03d" % (2026, 1 + t // 2_600_000 % 12, 1 + t // 86400 % 28,
                                                             t // 3600 % 24, t // 60 % 60, t % 60,
                                                             rng.randrange(1000))
                if csv_form:
                    line = "%d,%s,%d,%.3f,%s" % (n, stamp, rng.randrange(100), rng.random() * 100,
                                                 rng.choice(["ok", "ok", "fail"]))
                else:
                    line = "%s [%s] worker-%d: %s (id=%d, %d ms)" % (stamp, rng.choice(levels), rng.randrange(8),
                                                                    rng.choice(messages), n, rng.randrange(2000))
                lines.append(line.encode())
                length += len(lines[-1]) + 1
            return b"\n".join(lines) + b"\n"
        return write_generated(target, "l", "log", generated_sizes(rng, budget), make)
    return make_kind


def json_records(seed, budget=12 * MB):
    """JSON-like records with ids, names, numbers and nested lists."""
    def make_kind(target):
        rng = random.Random(seed)
        keys = ["id", "name", "score", "tags", "owner", "created", "ratio", "active"]
        tags = ["red", "green", "blue", "alpha", "beta", "gamma", "north", "south"]

        def make(index, size):
            records, length, n = [], 0, rng.randrange(10000)
            indent = rng.choice([None, 2])
            while length < size:
                n += 1
                fields = ['"%s": %d' % (keys[0], n), '"%s": "%s%d"' % (keys[1], rng.choice(tags), rng.randrange(999)),
                          '"%s": %d' % (keys[2], rng.randrange(100000)),
                          '"%s": [%s]' % (keys[3], ", ".join('"%s"' % rng.choice(tags)
                                                             for _ in range(rng.randrange(4)))),
                          '"%s": {"uid": %d, "group": %d}' % (keys[4], rng.randrange(5000), rng.randrange(20)),
                          '"%s": %d' % (keys[5], 1_700_000_000 + n * 17), '"%s": %.4f' % (keys[6], rng.random()),
                          '"%s": %s' % (keys[7], rng.choice(["true", "false"]))]
                text = ("{" + ", ".join(fields) + "}") if indent is None else \
                    ("{\n  " + ",\n  ".join(fields) + "\n}")
                records.append(text.encode())
                length += len(records[-1]) + 2
            return b"[" + b",\n".join(records) + b"]\n"
        return write_generated(target, "j", "json", generated_sizes(rng, budget), make)
    return make_kind


def text_dumps(seed, budget=12 * MB):
    """base64 and hex dumps of random bytes and of compressible records."""
    import base64

    def make_kind(target):
        rng = random.Random(seed)

        def make(index, size):
            raw_size = size
            if index % 3 == 0:
                raw = rng.randbytes(raw_size)
            else:
                raw = b"".join(struct.pack("<IHH", n, rng.randrange(16), rng.choice([0, 1, 2, 500]))
                               for n in range(raw_size // 8 + 1))
            if index % 2 == 0:
                width = rng.choice([64, 76, 0])
                text = base64.b64encode(raw)
                if width:
                    text = b"\n".join(text[i:i + width] for i in range(0, len(text), width))
                return text + b"\n"
            lines = []
            for offset in range(0, len(raw), 16):
                chunk = raw[offset:offset + 16]
                lines.append(b"%08x  %s" % (offset, " ".join("%02x" % b for b in chunk).encode()))
            return b"\n".join(lines) + b"\n"
        return write_generated(target, "b", "txt", generated_sizes(rng, budget), make)
    return make_kind


def dna(seed, budget=12 * MB):
    """Four-letter DNA-like text in lines of a fixed width, with some
    repeated stretches."""
    def make_kind(target):
        rng = random.Random(seed)

        def make(index, size):
            width = rng.choice([60, 70, 80])
            weights = [rng.uniform(0.5, 1.5) for _ in range(4)]
            letters = bytearray(rng.choices(b"ACGT", weights, k=size))
            for _ in range(size // 5000):  # repeats
                length = rng.randrange(20, 400)
                source, place = rng.randrange(max(1, size - length)), rng.randrange(max(1, size - length))
                letters[place:place + length] = letters[source:source + length]
            return b"\n".join(bytes(letters[i:i + width]) for i in range(0, size, width)) + b"\n"
        return write_generated(target, "g", "fa", generated_sizes(rng, budget), make)
    return make_kind


def binary_records(seed, budget=12 * MB):
    """Fixed-size binary records with a counter field, a few small fields
    and one random field."""
    def make_kind(target):
        rng = random.Random(seed)

        def make(index, size):
            record = rng.choice([8, 12, 16, 24, 32, 48])
            step = rng.choice([1, 1, 4, 100])
            counter, out = rng.randrange(1 << 20), bytearray()
            while len(out) < size:
                counter += step
                fields = struct.pack("<I", counter) + struct.pack("<H", rng.randrange(8)) + \
                    struct.pack("<H", rng.randrange(1 << 16)) + bytes(rng.choice([0, 1, 255]) for _ in range(4))
                out += (fields * (record // len(fields) + 1))[:record]
            return bytes(out)
        return write_generated(target, "r", "bin", generated_sizes(rng, budget), make)
    return make_kind


def ramps(seed, budget=12 * MB):
    """Sampled-like integer ramps: sawtooth and triangle waves of 16-bit
    samples of many slopes and periods (a plain counter among them), little-
    or big-endian, mono or stereo, some with a little noise."""
    import array

    def make_kind(target):
        rng = random.Random(seed)

        def make(index, size):
            count = size // 2 + 1
            slope = rng.choice([1, 1, 2, 3, 5, 7, 37, 129, 0.37, 2.71])
            period = rng.choice([1000, 4000, 4096, 30000, 65536])
            noise = rng.choice([0, 0, 0, 2, 8])
            triangle, stereo = rng.random() < 0.25, rng.random() < 0.3
            start = rng.randrange(period)
            values = array.array("h")
            for i in range(count // 2 if stereo else count):
                phase = int(start + i * slope) % period
                if triangle:
                    phase = abs(2 * phase - period) // 2
                value = phase - period // 2 + (rng.randint(-noise, noise) if noise else 0)
                value = max(-32768, min(32767, value))
                values.append(value)
                if stereo:
                    values.append(max(-32768, min(32767, -value // 2)))
            if rng.random() < 0.3:
                values.byteswap()
            return values.tobytes()
        return write_generated(target, "r", "pcm", generated_sizes(rng, budget, smallest=64 * 1024, largest=2 * MB), make)
    return make_kind


def walks(seed, budget=12 * MB):
    """Random walks of 16- and 32-bit integers with steps of many sizes."""
    import array

    def make_kind(target):
        rng = random.Random(seed)

        def make(index, size):
            wide = rng.random() < 0.6
            step = rng.choice([1, 3, 30, 300, 5000])
            values = array.array("i" if wide else "h")
            limit = (1 << 31) - 1 if wide else (1 << 15) - 1
            value = 0
            for _ in range(size // values.itemsize + 1):
                value = max(-limit, min(limit, value + rng.randint(-step, step)))
                values.append(value)
            return values.tobytes()
        return write_generated(target, "w", "bin", generated_sizes(rng, budget, smallest=64 * 1024, largest=2 * MB), make)
    return make_kind


def mutated_repeats(seed, budget=12 * MB):
    """A block repeated over and over, changed a little between copies:
    blocks of 64 bytes to 31 KB, of random bytes or of few values, changed
    by replaced, inserted or deleted bytes."""
    def make_kind(target):
        rng = random.Random(seed)

        def make(index, size):
            length = rng.choice([64, 150, 300, 500, 1000, 2000, 8000, 20000, 31000])
            symbols = rng.choice([256, 256, 16])
            changes = rng.choice([1, 1, 3, max(1, length // 100), max(1, length // 30)])
            every = rng.choice([1, 1, 4])
            indels = rng.random() < 0.3
            block = bytearray(rng.randrange(symbols) for _ in range(length))
            out, copy = bytearray(), 0
            while len(out) < size:
                if copy % every == 0:
                    for _ in range(changes):
                        at = rng.randrange(len(block))
                        if not indels or len(block) < 16:
                            block[at] = rng.randrange(symbols)
                        elif rng.random() < 0.5:
                            block.insert(at, rng.randrange(symbols))
                        else:
                            del block[at]
                out += block
                copy += 1
            return bytes(out)
        return write_generated(target, "m", "bin", generated_sizes(rng, budget, smallest=64 * 1024, largest=2 * MB), make)
    return make_kind


def noise_copies(seed, budget=12 * MB):
    """A block of random bytes, 2 to 31 KB long, copied over and over with a
    few bytes replaced, inserted or deleted in each copy: noise that repeats
    itself further apart than a short look sees."""
    def make_kind(target):
        rng = random.Random(seed)

        def make(index, size):
            length = rng.randint(2000, 31000)
            changes = rng.choice([1, 3, 10, max(1, length // 100), max(1, length // 20)])
            indels = rng.random() < 0.4
            block = bytearray(rng.randbytes(length))
            out = bytearray()
            while len(out) < size:
                for _ in range(changes):
                    at = rng.randrange(len(block))
                    if not indels or len(block) < 1000:
                        block[at] = rng.randrange(256)
                    elif rng.random() < 0.5:
                        block.insert(at, rng.randrange(256))
                    else:
                        del block[at]
                out += block
            return bytes(out)
        return write_generated(target, "c", "bin", generated_sizes(rng, budget, smallest=64 * 1024, largest=2 * MB), make)
    return make_kind


def joined_gzip(seed, budget=12 * MB):
    """Several gzip files joined into one: text files with names, sharing a
    license header, each gzipped on its own."""
    def make_kind(target):
        rng = random.Random(seed)
        syllables = [c + v for c in "bdfgklmnprstvz" for v in "aeiou"]

        def make(index, size):
            vocabulary = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 3))) for _ in range(2000)]
            header = ("/*\n" + "".join(" * %s\n" % " ".join(rng.choice(vocabulary) for _ in range(12))
                                        for _ in range(rng.randint(0, 25))) + " */\n").encode()
            smallest = rng.choice([200, 1000, 3000, 10000])
            out, member = bytearray(), 0
            while len(out) < size:
                words = rng.randint(smallest, 6 * smallest) // 6
                text = header + " ".join(rng.choice(vocabulary) for _ in range(words)).encode()
                buffer = io.BytesIO()
                with gzip.GzipFile(filename="src/module_%04d.c" % member, mode="wb", fileobj=buffer,
                                   mtime=1_700_000_000 + 60 * member, compresslevel=rng.choice([6, 9])) as packed:
                    packed.write(text)
                out += buffer.getvalue()
                member += 1
            return bytes(out)
        return write_generated(target, "j", "gz", generated_sizes(rng, budget, smallest=64 * 1024, largest=2 * MB), make)
    return make_kind


# ---- the benchmark's own corpora ---------------------------------------------

def benchmark(arguments):
    def make(target):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_corpus.py")
        subprocess.run([sys.executable, script] + arguments(target), check=True)
        os.remove(os.path.join(target, ".complete"))
        return None
    return make


CORPORA = [
    ("c-headers", "C headers of /usr/include", c_headers),
    ("cxx-headers", "C++ library headers", cxx_headers),
    ("python", "Python library sources", python_sources),
    ("small-text", "whole text files of up to 4 KB", small_text),
    ("markup", "HTML, XML and SVG from /usr/share", markup),
    ("manual-pages", "manual pages, unpacked troff", manual_pages),
    ("shared-libraries", "shared libraries", shared_libraries),
    ("executables", "programs of /usr/bin and /usr/sbin", executables),
    ("small-binaries", "compiled Python and message catalogues", small_binaries),
    ("png-jpeg", "PNG, JPEG and GIF pictures", compressed_pictures),
    ("bmp", "24-bit BMP pictures", bitmaps),
    ("tga", "32-bit TGA pictures, plain and run-length", targas),
    ("textures", "DDS-like textures with mip chains, BGRA and block-compressed", textures),
    ("wav", "WAV audio, synthesized and the machine's", waves),
    ("compressed-audio", "Ogg Vorbis, FLAC and MP3", None),
    ("compressed-archives", "gzip, xz and bzip2 files", compressed_archives),
    ("game-tables", "generated game tables: items, tile maps, frames, strings", game_tables),
    ("bench-small", "the benchmark's 20,000 small files", benchmark(lambda t: ["--small", t, "20000"])),
    ("bench-300mb", "the benchmark's 300 MB corpus", benchmark(lambda t: [t, "300"])),
]

# Kinds kept apart while the rule was chosen, to check it on data it was not
# weighed on; bench/codec-table.sh --held-out measures them.
HELD_OUT = [
    ("held-out-perl", "Perl modules", perl_sources),
    ("held-out-static-libraries", "static libraries and object files", static_libraries),
    ("held-out-package-lists", "the package manager's lists, checksums and scripts", package_lists),
    ("held-out-debian-packages", "Debian packages (compressed)", debian_packages),
    ("held-out-locales-zones", "locale sources, character maps and time zones", locales_and_zones),
    ("held-out-pixmaps", "raw PPM and PGM pictures", portable_pixmaps),
    ("held-out-sound", "sound at other rates and depths: WAV, AIFF, AU", held_out_sound),
    ("held-out-meshes", "generated game meshes and save games", meshes),
    ("held-out-records", "generated JSON and CSV records", records_as_text),
    ("held-out-words", "random words from vocabularies of 2 to 5,000, 3 to 40 a line",
     random_words(1009, [2, 3, 5, 9, 40, 120, 700, 2500, 5000], [3, 5, 9, 17, 40])),
    ("held-out-counting", "counting numbers in decimal and hexadecimal", counting(1013)),
    ("held-out-logs", "log lines and CSV rows with counters and timestamps", logs_and_csv(1019)),
    ("held-out-json", "JSON-like records", json_records(1021)),
    ("held-out-dumps", "base64 and hex dumps", text_dumps(1031)),
    ("held-out-dna", "four-letter DNA-like text", dna(1033)),
    ("held-out-binary-records", "fixed-size binary records with a counter", binary_records(1039)),
    ("held-out-ramps", "16-bit sawtooth and triangle ramps of many slopes and periods", ramps(1049)),
    ("held-out-walks", "random walks of 16- and 32-bit integers", walks(1051)),
    ("held-out-mutated-repeats", "a block repeated with small changes between copies", mutated_repeats(1061)),
    ("held-out-joined-gzip", "gzip files of text with names, joined", joined_gzip(1063)),
    ("held-out-noise-copies", "a block of random bytes copied with changes", noise_copies(1069)),
]

# Generated kinds of other seeds and parameters than the held-out ones, that
# the rule's checks were tuned on; made only when named.
TUNING = [
    ("tuning-words", "random words from vocabularies of 4 to 3,000, 6 to 12 a line",
     random_words(7, [4, 8, 30, 200, 3000], [6, 8, 12])),
    ("tuning-counting", "counting numbers", counting(11)),
    ("tuning-logs", "log lines and CSV rows", logs_and_csv(13)),
    ("tuning-json", "JSON-like records", json_records(17)),
    ("tuning-dumps", "base64 and hex dumps", text_dumps(19)),
    ("tuning-dna", "DNA-like text", dna(29)),
    ("tuning-binary-records", "binary records with a counter", binary_records(37)),
]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root, wanted = sys.argv[1], set(sys.argv[2:])
    for name, description, make in CORPORA + HELD_OUT + TUNING:
        if not wanted and name.startswith(("held-out-", "tuning-")):
            continue
        if wanted and name not in wanted:
            continue
        target = os.path.join(root, name)
        if os.path.exists(os.path.join(target, ".complete")):
            continue
        print("Making %s ..." % target, flush=True)
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        if make is None:
            compressed_audio(target, os.path.join(root, "wav"))
        else:
            make(target)
        count = total = 0
        for directory, _, names in os.walk(target):
            for file_name in names:
                count += 1
                total += os.path.getsize(os.path.join(directory, file_name))
        with open(os.path.join(target, ".complete"), "w") as complete:
            complete.write("%s: %d files, %d bytes\n" % (description, count, total))


main()
