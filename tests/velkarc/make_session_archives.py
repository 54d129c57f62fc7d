#!/usr/bin/env python3
# Makes the archives that velkarc's session table reads, with the other ZIP
# tools (Info-ZIP zip, 7-Zip, bsdtar, Python's zipfile), at build time on
# the build machine, so that the table runs where those tools cannot be
# started (the Windows build, whose tests run under Wine):
#
#   python3 make_session_archives.py OUTDIR
#
# OUTDIR then holds the reading tree (reading/), the files of the case-twin
# archive (twins/) and one archive per maker, <maker>.zip, with a stamp file
# "made" written last.
import os
import shutil
import subprocess
import sys
import zipfile

# No two names in a folder of the reading tree differ only in case.
READING_FILES = {
    "doc/a.txt": "A text\n", "doc/B.txt": "B text\n", "doc/notes.md": "notes\n", "doc/sub/c.txt": "C text\n",
    "Zeta/z.txt": "z\n", "alpha/x.bin": "x", "top.txt": "top\n",
}
TWIN_FILES = {"pages/Index.html": "upper\n", "pages/index.html": "lower\n", "pages/a.txt": "a\n"}
TOP = ["alpha", "doc", "Zeta", "top.txt"]


def write_tree(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="") as f:
            f.write(text)


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def python_walk(archive, reading):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for top, folders, files in os.walk(reading):
            for name in sorted(files):
                p = os.path.join(top, name)
                z.write(p, os.path.relpath(p, reading))


def python_folder_twins(archive):
    with zipfile.ZipFile(archive, "w") as z:
        for name in ("Dir/", "dir/"):
            z.writestr(name, "")
        z.writestr("dir/x.txt", "x\n")


def python_methods(archive):
    with zipfile.ZipFile(archive, "w") as a:
        a.writestr("ok.txt", "fine\n", zipfile.ZIP_DEFLATED)
        a.writestr("b.txt", "bzip2\n" * 9, zipfile.ZIP_BZIP2)
        a.writestr("l.txt", "lzma\n" * 9, zipfile.ZIP_LZMA)


def bsdtar_without_directory(archive, reading):
    run(["bsdtar", "--format", "zip", "-cf", archive] + TOP, reading)
    with open(archive, "rb") as f:
        data = f.read()
    with open(archive, "wb") as f:
        f.write(data[:data.find(b"PK\x01\x02")])


def main():
    out = os.path.abspath(sys.argv[1])
    shutil.rmtree(out, ignore_errors=True)
    reading = os.path.join(out, "reading")
    twins = os.path.join(out, "twins")
    write_tree(reading, READING_FILES)
    write_tree(twins, TWIN_FILES)
    made = lambda name: os.path.join(out, name + ".zip")
    run(["zip", "-qr", made("zip")] + TOP, reading)
    run(["7z", "a", "-tzip", "-bso0", "-bsp0", made("7z")] + TOP, reading)
    run(["bsdtar", "--format", "zip", "-cf", made("bsdtar")] + TOP, reading)
    python_walk(made("python"), reading)
    run(["zip", "-q", made("zip-case-twins"), "pages/Index.html", "pages/index.html", "pages/a.txt"], twins)
    python_folder_twins(made("python-folder-twins"))
    python_methods(made("python-methods"))
    bsdtar_without_directory(made("bsdtar-without-directory"), reading)
    with open(os.path.join(out, "made"), "w") as f:
        f.write("")


main()
