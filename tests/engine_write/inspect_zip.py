"""Lists a ZIP archive as Python's zipfile reads it, for the engine's tests.

Prints "ok" or "bad <name>" for testzip(), then one tab-separated line per
entry: name (UTF-8, hex), is_dir, file_size, compress_size, CRC, flag_bits,
compress_type, external_attr, create_system, create_version,
extract_version, extra (hex), date_time (Y-M-D-h-m-s), CRC-32 of the bytes
read back, and those bytes in hex when there are at most 256 of them.
With --test-only the entries are not read one by one (the last two fields
are then empty) but testzip() still checks every entry's data; with
--headers-only not even that is done (the first line is then "untested").
"""
import sys
import zipfile
import zlib


def main(path, test, read_entries):
    with zipfile.ZipFile(path) as archive:
        if test:
            bad = archive.testzip()
            print("ok" if bad is None else "bad " + bad)
        else:
            print("untested")
        for info in archive.infolist():
            data = archive.read(info) if read_entries else None
            fields = [
                info.filename.encode("utf-8").hex(),
                int(info.is_dir()),
                info.file_size,
                info.compress_size,
                info.CRC,
                info.flag_bits,
                info.compress_type,
                info.external_attr,
                info.create_system,
                info.create_version,
                info.extract_version,
                info.extra.hex(),
                "-".join(str(v) for v in info.date_time),
                zlib.crc32(data) if read_entries else "",
                data.hex() if read_entries and len(data) <= 256 else "",
            ]
            print("\t".join(str(f) for f in fields))


if __name__ == "__main__":
    options = sys.argv[2:]
    main(sys.argv[1], "--headers-only" not in options, not options)
