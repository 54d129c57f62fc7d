#!/usr/bin/env python3
"""The Python zipfile peer: the same operations as velk_bench, done the way a
zipfile user does them. Every entry read is kept in memory, as a package keeps
it. Prints one JSON line per run, like the C++ programs.

    python_zipfile_peer.py read-file ARCHIVE      read every entry
    python_zipfile_peer.py read-buffer ARCHIVE    the same from an io.BytesIO
    python_zipfile_peer.py write-file ARCHIVE OUT writestr every entry, deflate level 6
    python_zipfile_peer.py write-memory ARCHIVE   the same into an io.BytesIO
    python_zipfile_peer.py lookup-all ARCHIVE     getinfo of every entry name
    python_zipfile_peer.py read-buffer-loop ARCHIVE   read-buffer again and again, timed per call
    python_zipfile_peer.py write-memory-loop ARCHIVE  write-memory again and again, timed per call
"""

import io
import json
import os
import resource
import sys
import time
import zipfile


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


class Measurement:
    """The memory before the measured work, its peak and its time (see
    BenchSupport.h: the peak is reset to the current size where Linux allows)."""

    def __init__(self):
        self.before_kib = status_kib("VmRSS:")
        try:
            with open("/proc/self/clear_refs", "w") as clear:
                clear.write("5")
            self.peak_reset = True
        except OSError:
            self.peak_reset = False
        self.start = time.perf_counter()

    def stop(self):
        self.seconds = time.perf_counter() - self.start
        self.peak_kib = status_kib("VmHWM:") or resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

    def fields(self):
        return {"seconds": self.seconds, "before_kib": self.before_kib, "peak_kib": self.peak_kib,
                "peak_reset": self.peak_reset}


def report(measurement, **fields):
    print(json.dumps({**fields, **measurement.fields()}))


def read_all(source):
    with zipfile.ZipFile(source) as archive:
        return [archive.read(info) for info in archive.infolist() if not info.is_dir()]


def report_read(measurement, contents):
    report(measurement, entries=len(contents), bytes=sum(len(c) for c in contents))


def read_file(path):
    measurement = Measurement()
    contents = read_all(path)
    measurement.stop()
    report_read(measurement, contents)


def read_buffer(path):
    with open(path, "rb") as f:
        data = f.read()
    measurement = Measurement()
    contents = read_all(io.BytesIO(data))
    measurement.stop()
    report_read(measurement, contents)


def load_entries(path):
    """(name, bytes or None for a directory) of every entry, in archive order."""
    with zipfile.ZipFile(path) as archive:
        return [(info.filename, None if info.is_dir() else archive.read(info)) for info in archive.infolist()]


def write_all(target, entries):
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for name, data in entries:
            if data is None:
                archive.mkdir(name)
            else:
                archive.writestr(name, data)


def write_file(path, output):
    entries = load_entries(path)
    measurement = Measurement()
    write_all(output, entries)
    measurement.stop()
    report(measurement, entries=len(entries), out_bytes=os.path.getsize(output))


def write_memory(path):
    entries = load_entries(path)
    measurement = Measurement()
    target = io.BytesIO()
    write_all(target, entries)
    written = target.getbuffer().nbytes
    measurement.stop()
    report(measurement, entries=len(entries), out_bytes=written)


def lookup_all(path):
    with zipfile.ZipFile(path) as archive:
        names = [info.filename for info in archive.infolist() if not info.is_dir()]
        measurement = Measurement()
        for name in names:
            archive.getinfo(name)
        measurement.stop()
    seconds = measurement.seconds
    report(measurement, lookups=len(names), misses=0, per_lookup_ns=seconds * 1e9 / len(names) if names else 0)


# How long a loop over work too short to time once runs at least, and how
# often: as in velk_bench.
LOOP_SECONDS = 0.3
LOOP_REPETITIONS = 256


def repeat_for(step):
    """Calls step() until it has run LOOP_REPETITIONS times and for
    LOOP_SECONDS; gives the number of calls."""
    start = time.perf_counter()
    steps = 0
    while steps < LOOP_REPETITIONS or time.perf_counter() - start < LOOP_SECONDS:
        step()
        steps += 1
    return steps


def report_loop(measurement, steps, **fields):
    """"seconds" is one call's time."""
    loop = measurement.seconds
    measurement.seconds = loop / steps
    report(measurement, repetitions=steps, loop_seconds=loop, **fields)


def read_buffer_loop(path):
    with open(path, "rb") as f:
        data = f.read()
    contents = []
    measurement = Measurement()

    def step():
        contents[:] = read_all(io.BytesIO(data))

    steps = repeat_for(step)
    measurement.stop()
    report_loop(measurement, steps, entries=len(contents))


def write_memory_loop(path):
    entries = load_entries(path)
    written = []
    measurement = Measurement()

    def step():
        target = io.BytesIO()
        write_all(target, entries)
        written[:] = [target.getbuffer().nbytes]

    steps = repeat_for(step)
    measurement.stop()
    report_loop(measurement, steps, entries=len(entries), out_bytes=written[0])


OPERATIONS = {
    "read-buffer-loop": read_buffer_loop,
    "write-memory-loop": write_memory_loop,
    "read-file": read_file,
    "read-buffer": read_buffer,
    "write-file": write_file,
    "write-memory": write_memory,
    "lookup-all": lookup_all,
}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in OPERATIONS:
        print(json.dumps({"error": "usage: python_zipfile_peer.py " + "|".join(OPERATIONS) + " ARCHIVE [OUT]"}))
        sys.exit(1)
    OPERATIONS[sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    main()
