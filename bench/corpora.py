#!/usr/bin/env python3
"""Generates the benchmark corpora, deterministically and without downloads.

Every corpus is a ZIP archive written with Python's zipfile at deflate level 6
(fixed timestamps, so the same input gives the same bytes). Corpora that
saving peers read from disk (7-Zip, Info-ZIP) also get their files as a tree
of plain files. A manifest records what was made; a corpus whose recipe and
input have not changed since is kept as it is.

    corpora.py OUTDIR [--quick]
"""

import argparse
import datetime
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import zipfile

FIXED_TIME = (2024, 1, 1, 0, 0, 0)
RECIPE_VERSION = 2
TEXT_SEED = 20240601


def make_info(name, directory=False):
    info = zipfile.ZipInfo(name, FIXED_TIME)
    info.create_system = 3
    if directory:
        info.external_attr = (0o40755 << 16) | 0x10
    else:
        info.external_attr = 0o100644 << 16
    return info


class CorpusWriter:
    """Writes one archive and, when asked, the same files as a plain tree."""

    def __init__(self, archive_path, tree_path, compression):
        self.archive_path = archive_path
        self.tree_path = tree_path
        self.compression = compression
        self.zip = zipfile.ZipFile(archive_path + ".partial", "w", allowZip64=True)
        if tree_path is not None:
            shutil.rmtree(tree_path, ignore_errors=True)
            os.makedirs(tree_path)

    def add_directory(self, name):
        self.zip.writestr(make_info(name.rstrip("/") + "/", directory=True), b"")
        if self.tree_path is not None:
            os.makedirs(os.path.join(self.tree_path, name), exist_ok=True)

    def add_file(self, name, data):
        info = make_info(name)
        self.zip.writestr(info, data, compress_type=self.compression, compresslevel=6)
        if self.tree_path is not None:
            path = os.path.join(self.tree_path, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(data)

    def add_streamed_file(self, name, chunks):
        """Adds a file too large to hold whole, from an iterable of chunks."""
        info = make_info(name)
        info.compress_type = self.compression
        tree_file = None
        if self.tree_path is not None:
            tree_file = open(os.path.join(self.tree_path, name), "wb")
        with self.zip.open(info, "w", force_zip64=True) as entry:
            for chunk in chunks:
                entry.write(chunk)
                if tree_file is not None:
                    tree_file.write(chunk)
        if tree_file is not None:
            tree_file.close()

    def finish(self):
        self.zip.close()
        os.replace(self.archive_path + ".partial", self.archive_path)
        return describe_archive(self.archive_path, self.tree_path)


def describe_archive(archive_path, tree_path):
    """The manifest's facts about a finished archive."""
    with zipfile.ZipFile(archive_path) as written:
        infos = written.infolist()
    files = [i for i in infos if not i.is_dir()]
    file_names = [i.filename.casefold() for i in files]
    return {
        "archive": os.path.basename(archive_path),
        "tree": tree_path and os.path.basename(tree_path),
        "files": len(files),
        "directories": len(infos) - len(files),
        "bytes": sum(i.file_size for i in files),
        "archive_bytes": os.path.getsize(archive_path),
        "largest_compressed": max((i.compress_size for i in infos), default=0),
        # Files whose path equals an earlier one's without regard to case:
        # a package, comparing names that way, keeps only the first.
        "case_duplicates": len(file_names) - len(set(file_names)),
    }


class TextSource:
    """Seeded text-like bytes: words of a fixed vocabulary with a Zipf-like
    frequency, in lines of varying length, cut from a pool of paragraphs."""

    def __init__(self, seed=TEXT_SEED, paragraphs=4096, paragraph_words=700):
        rng = random.Random(seed)
        letters = "etaoinshrdlcumwfgypbvkjxqz"
        letter_weights = [26 - i for i in range(26)]
        vocabulary = []
        for _ in range(6000):
            length = rng.choice((1, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 12))
            vocabulary.append("".join(rng.choices(letters, letter_weights, k=length)))
        word_weights = [1.0 / (rank + 1) for rank in range(len(vocabulary))]
        self.paragraphs = []
        for _ in range(paragraphs):
            words = rng.choices(vocabulary, word_weights, k=paragraph_words)
            lines = []
            for start in range(0, len(words), 11):
                lines.append(" ".join(words[start:start + 11]))
            self.paragraphs.append(("\n".join(lines) + "\n\n").encode("ascii"))
        self.pool = b"".join(self.paragraphs)
        self.rng = random.Random(seed + 1)

    def chunks(self, total, chunk_size=8 << 20):
        """`total` bytes of text, as chunks of about `chunk_size` bytes."""
        produced = 0
        while produced < total:
            picks = self.rng.choices(self.paragraphs, k=max(1, chunk_size // 4000))
            chunk = b"".join(picks)[: total - produced]
            produced += len(chunk)
            yield chunk

    def snippet(self, length):
        start = self.rng.randrange(0, len(self.pool) - length)
        return self.pool[start:start + length]


def usr_include_files(root="/usr/include", every=1):
    """The regular files under `root` (no symbolic links), in a stable walk
    order, each with the directories that lead to it, and a signature of
    their names, sizes and modification times."""
    signature = hashlib.sha256()
    directories = []
    files = []
    for index, (path, dirs, names) in enumerate(sorted_walk(root)):
        relative = os.path.relpath(path, os.path.dirname(root))
        directories.append(relative)
        for name in names:
            full = os.path.join(path, name)
            if os.path.islink(full) or not os.path.isfile(full):
                continue
            status = os.stat(full)
            signature.update(f"{full}\0{status.st_size}\0{status.st_mtime_ns}\0".encode())
            files.append((os.path.join(relative, name), full))
    files = files[::every]
    return directories, files, signature.hexdigest()


def sorted_walk(root):
    for path, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not os.path.islink(os.path.join(path, d)))
        yield path, dirs, sorted(names)


def build_usr_include(out, tree, quick):
    directories, files, _ = usr_include_files(every=8 if quick else 1)
    writer = CorpusWriter(out, tree, zipfile.ZIP_DEFLATED)
    wanted = {os.path.dirname(name) for name, _ in files}
    by_directory = {}
    for name, full in files:
        by_directory.setdefault(os.path.dirname(name), []).append((name, full))
    for directory in directories:
        if quick and directory not in wanted:
            continue
        writer.add_directory(directory)
        for name, full in by_directory.get(directory, []):
            with open(full, "rb") as source:
                writer.add_file(name, source.read())
    return writer.finish()


def build_info_zip(out, source_tree):
    """The files of `source_tree` as Info-ZIP's `zip -r -6` writes them (with
    its extra fields for times and owners), every file and directory dated
    FIXED_TIME first so that the same tree gives the same archive."""
    stamp = datetime.datetime(*FIXED_TIME, tzinfo=datetime.timezone.utc).timestamp()
    for path, dirs, names in os.walk(source_tree):
        for name in names + dirs:
            os.utime(os.path.join(path, name), (stamp, stamp), follow_symlinks=False)
    partial = os.path.abspath(out + ".partial")
    if os.path.exists(partial):
        os.remove(partial)
    subprocess.run(["zip", "-q", "-r", "-6", partial, "."], cwd=source_tree, check=True,
                   env={**os.environ, "TZ": "UTC"})
    os.replace(partial, out)
    return describe_archive(out, None)


def build_incompressible(out, tree, count, size):
    rng = random.Random(7)
    writer = CorpusWriter(out, tree, zipfile.ZIP_STORED)
    for i in range(count):
        writer.add_file(f"random-{i:02d}.bin", rng.randbytes(size))
    return writer.finish()


def build_flat(out, count):
    text = TextSource(paragraphs=256)
    writer = CorpusWriter(out, None, zipfile.ZIP_DEFLATED)
    writer.add_directory("flat")
    for i in range(count):
        writer.add_file(f"flat/part-{i:06d}.txt", text.snippet(100))
    return writer.finish()


def build_nested(out, top, middle, per_folder):
    """top x middle leaf folders of per_folder parts, with no directory entries."""
    text = TextSource(paragraphs=256)
    rng = random.Random(11)
    writer = CorpusWriter(out, None, zipfile.ZIP_DEFLATED)
    for a in range(top):
        for b in range(middle):
            for c in range(per_folder):
                writer.add_file(f"d{a:03d}/e{b:03d}/part-{c}.txt", text.snippet(rng.randrange(100, 1000)))
    return writer.finish()


def build_small(out, count, size):
    """A package of a few small parts, for the cost of one call."""
    text = TextSource(paragraphs=16)
    writer = CorpusWriter(out, None, zipfile.ZIP_DEFLATED)
    for i in range(count):
        writer.add_file(f"part-{i}.txt", text.snippet(size))
    return writer.finish()


def build_big(out, tree, size, name="big.txt"):
    writer = CorpusWriter(out, tree, zipfile.ZIP_DEFLATED)
    writer.add_streamed_file(name, TextSource().chunks(size))
    return writer.finish()


def build_empty_entries(out, count):
    """`count` empty parts in the root, the cost of a node with nothing in it."""
    writer = CorpusWriter(out, None, zipfile.ZIP_STORED)
    for i in range(count):
        writer.add_file(f"{i:07d}", b"")
    return writer.finish()


def build_deep_names(out, count, depth):
    """`count` small parts, each below a chain of `depth` one-letter folders
    of its own (a name near the format's 65,535-byte limit), with no
    directory entries: the cost of making folders from long names."""
    text = TextSource(paragraphs=16)
    writer = CorpusWriter(out, None, zipfile.ZIP_DEFLATED)
    chain = "a/" * (depth - 1)
    for i in range(count):
        writer.add_file(f"{i:03d}/{chain}part.txt", text.snippet(100))
    return writer.finish()


def recipes(quick, out_dir):
    """name -> (description, builder(archive, tree) -> facts, needs a tree).
    A builder may use the trees of the corpora listed before it."""
    mib = 1 << 20
    scale = 8 if quick else 1
    flat_large = 100_000 // (5 if quick else 1)
    flat_small = flat_large // 10
    nested_top = 100 // (5 if quick else 1)
    empty_entries = 1_000_000 // (10 if quick else 1)
    deep_names = 32_000 // (10 if quick else 1)
    one_part = 96 * mib if quick else 1536 * mib
    return {
        "usr-include": ("the files under /usr/include" + (" (every 8th)" if quick else ""),
                        lambda a, t: build_usr_include(a, t, quick), True),
        "usr-include-infozip": ("the usr-include files as Info-ZIP `zip -r -6` archives them",
                                lambda a, t: build_info_zip(a, os.path.join(out_dir, "usr-include.tree")), False),
        "incompressible": (f"20 incompressible files of {5 * mib // scale // 1024} KiB",
                           lambda a, t: build_incompressible(a, t, 20, 5 * mib // scale), True),
        "flat-large": (f"{flat_large:,} parts of 100 bytes in one folder",
                       lambda a, t: build_flat(a, flat_large), False),
        "flat-small": (f"{flat_small:,} parts of 100 bytes in one folder",
                       lambda a, t: build_flat(a, flat_small), False),
        "flat-tiny": ("10 parts of 100 bytes in one folder", lambda a, t: build_flat(a, 10), False),
        "nested-large": (f"{nested_top * 100 * 5:,} parts in {nested_top * 100:,} folders, no directory entries",
                         lambda a, t: build_nested(a, nested_top, 100, 5), False),
        "nested-small": (f"{nested_top * 20 * 5:,} parts in {nested_top * 20:,} folders, no directory entries",
                         lambda a, t: build_nested(a, nested_top // 5, 100, 5), False),
        "empty-entries": (f"{empty_entries:,} empty parts in the root",
                          lambda a, t: build_empty_entries(a, empty_entries), False),
        "deep-names": (f"100 parts, each below a chain of {deep_names:,} folders of its own, no directory entries",
                       lambda a, t: build_deep_names(a, 100, deep_names), False),
        "small-six": ("6 parts of 23 bytes", lambda a, t: build_small(a, 6, 23), False),
        "big": (f"one compressible part of {(1024 // (16 if quick else 1))} MiB",
                lambda a, t: build_big(a, t, (1 << 30) // (16 if quick else 1)), True),
        "one-part": (f"one compressible part of {one_part // mib:,} MiB, for listing and streaming",
                     lambda a, t: build_big(a, None, one_part, "one-part.txt"), False),
    }


def input_signature(name):
    return usr_include_files()[2] if name.startswith("usr-include") else ""


def generate(out_dir, quick):
    os.makedirs(out_dir, exist_ok=True)
    manifest_path = os.path.join(out_dir, "manifest.json")
    old = {}
    if os.path.exists(manifest_path):
        with open(manifest_path) as f:
            old = json.load(f)
    manifest = {}
    for name, (description, builder, needs_tree) in recipes(quick, out_dir).items():
        key = {"recipe": RECIPE_VERSION, "quick": quick, "input": input_signature(name)}
        archive = os.path.join(out_dir, name + ".zip")
        tree = os.path.join(out_dir, name + ".tree") if needs_tree else None
        previous = old.get(name)
        if previous and previous.get("key") == key and os.path.exists(archive) and (tree is None or os.path.isdir(tree)):
            manifest[name] = previous
            continue
        print(f"corpora: generating {name}: {description}", file=sys.stderr, flush=True)
        facts = builder(archive, tree)
        facts.update({"description": description, "key": key})
        manifest[name] = facts
        with open(manifest_path + ".partial", "w") as f:
            json.dump({**old, **manifest}, f, indent=1)
        os.replace(manifest_path + ".partial", manifest_path)
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=1)
    return manifest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--quick", action="store_true", help="smaller corpora for a fast trial run")
    args = parser.parse_args()
    generate(args.out_dir, args.quick)


if __name__ == "__main__":
    main()
