"""Prints what Python's zipfile reads of each entry of a ZIP archive, with the
bytes each entry stores, for the tests that compare entries one by one.

The first line is the archive comment in hex. Then one tab-separated line per
entry: name (UTF-8, hex), CRC, compress_type, compress_size, file_size,
date_time (Y-M-D-h-m-s), external_attr, internal_attr, create_system,
comment (hex), central extra (hex), local extra (hex), the stored
(compressed) bytes in hex, and the content Python reads back in hex.
"""
import struct
import sys
import zipfile

LOCAL_HEADER = struct.Struct("<4s5H3L2H")


def stored_bytes(handle, info):
    handle.seek(info.header_offset)
    fields = LOCAL_HEADER.unpack(handle.read(LOCAL_HEADER.size))
    name_length, extra_length = fields[-2], fields[-1]
    handle.read(name_length)
    local_extra = handle.read(extra_length)
    return local_extra, handle.read(info.compress_size)


def main(path):
    with zipfile.ZipFile(path) as archive, open(path, "rb") as handle:
        print(archive.comment.hex())
        for info in archive.infolist():
            local_extra, stored = stored_bytes(handle, info)
            fields = [
                info.filename.encode("utf-8").hex(),
                info.CRC,
                info.compress_type,
                info.compress_size,
                info.file_size,
                "-".join(str(v) for v in info.date_time),
                info.external_attr,
                info.internal_attr,
                info.create_system,
                info.comment.hex(),
                info.extra.hex(),
                local_extra.hex(),
                stored.hex(),
                archive.read(info).hex(),
            ]
            print("\t".join(str(f) for f in fields))


if __name__ == "__main__":
    main(sys.argv[1])
