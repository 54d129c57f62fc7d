#!/usr/bin/env python3
"""Turns the results of run_benchmarks.py into docs/performance.md and the
chart docs/performance.png (drawn by gnuplot).

    report.py RESULTS.json --markdown docs/performance.md --chart docs/performance.png
"""

import argparse
import datetime
import json
import os
import statistics
import subprocess
import sys
import tempfile

import markdown_sections
from run_benchmarks import STARTUP_LABEL, ours_label

MIB = 1 << 20
# The extended-timestamp extra field with the modification time: 4 bytes of
# header and 5 of data, in the local and in the central header.
TIMESTAMP_FIELD_BYTES = 9
TIMESTAMP_FIELDS_BYTES = 2 * TIMESTAMP_FIELD_BYTES

# Why opening does not speed up in proportion to the threads.
SCALING_WHY = ("each thread's share of the work takes longer than the same work on one thread: every run is a fresh "
               "process, which faults in every page of the parts' buffers (the whole uncompressed size) as it fills "
               "them, and the page faults and heap growth of one process's threads wait for each other in the kernel "
               "(page-table and memory-map locks), where the same inflation in separate processes scales almost "
               "linearly; the scan of the central directory's records and the making of the nodes stay on the calling "
               "thread, and the parts are linked into their folders after the extraction")

OPERATION_TITLES = {
    "open-file": "Open and load everything from a file",
    "open-buffer": "Open and load everything from a buffer",
    "save-file": "Save to a file",
    "save-memory": "Save to memory",
    "lookup-all": "Look every part up by name",
    "copy-tree": "Copy the whole tree into another package (copyTo)",
    "lookup-single": "One lookup by name, in a small and in a large folder",
    "open-buffer-loop": "Open and load everything from a buffer, one call of a loop",
    "save-memory-loop": "Save to memory, one call of a loop",
    "save-unchanged-file": "Save an opened, unchanged package to a file (the kept compressed bytes copied)",
    "save-unchanged-memory": "Save an opened, unchanged package to memory (the kept compressed bytes copied)",
    "edit-file": "Edit cycle: open, replace one part's content, save back to the same file",
    "list": "List every entry",
    "stream": "Read the one part: check it, and write it to standard output",
    "add-small": "Add a 3-byte file to the archive in place",
}


class Results:
    def __init__(self, data):
        self.data = data
        self.groups = {group["key"]: group for group in data["groups"]}
        self.corpora = data["corpora"]

    def case(self, key, label):
        group = self.groups.get(key)
        if group is None:
            return None
        return next((case for case in group["cases"] if case["label"] == label), None)


def good_runs(case):
    return [run for run in case["runs"] if "error" not in run] if case else []


def failure(case):
    if case is None:
        return "not run"
    errors = [run["error"] for run in case["runs"] if "error" in run]
    return errors[0] if errors else None


def median_of(case, field="seconds"):
    """The median of a field over the good runs, or None when any run failed."""
    if failure(case):
        return None
    values = [run[field] for run in good_runs(case) if field in run]
    return statistics.median(values) if values else None


def fmt_seconds(value):
    if value is None:
        return "–"
    if value >= 10:
        return f"{value:.1f} s"
    if value >= 0.1:
        return f"{value:.2f} s"
    if value >= 0.001:
        return f"{value * 1e3:.1f} ms"
    if value >= 1e-5:
        return f"{value * 1e6:.0f} µs"
    return f"{value * 1e6:.1f} µs"


def spread(case):
    """The fastest and the slowest of a case's good runs."""
    times = [run["seconds"] for run in good_runs(case)]
    return f"{fmt_seconds(min(times))} – {fmt_seconds(max(times))}"


def fmt_ratio(value):
    return "–" if value is None else f"{value:.2f}"


def fmt_bytes(value):
    if value is None:
        return "–"
    if value >= 10 * MIB:
        return f"{value / MIB:.0f} MiB"
    if value >= MIB:
        return f"{value / MIB:.1f} MiB"
    if value >= 1024:
        return f"{value / 1024:.0f} KiB"
    return f"{value:.0f} B"


def ratio(numerator, denominator):
    if numerator is None or not denominator:
        return None
    return numerator / denominator


class Target:
    """One line of the targets table: a measured value against a limit."""

    def __init__(self, title, value, limit, detail, strict=False, applicable=True, why_missing=None, digits=2,
                 reason=None, at_least=False):
        """With `at_least` the value must reach the limit, not stay below it."""
        self.title = title
        self.at_least = at_least
        self.reason = reason
        self.digits = digits
        self.value = value
        self.limit = limit
        self.detail = detail
        self.strict = strict
        self.applicable = applicable
        self.why_missing = why_missing

    @property
    def verdict(self):
        if not self.applicable:
            return "n/a"
        if self.value is None:
            return "FAIL"
        if self.at_least:
            return "PASS" if self.value >= self.limit else "FAIL"
        return "PASS" if (self.value < self.limit if self.strict else self.value <= self.limit) else "FAIL"

    @property
    def relation(self):
        return "≥" if self.at_least else "<" if self.strict else "≤"

    def measured(self):
        return f"{self.value:.{self.digits}f}"

    def row(self):
        measured = self.measured() if self.value is not None else f"not measured ({self.why_missing})"
        return f"| {self.title} | {measured} | {self.relation} {self.limit:g} | **{self.verdict}** | {self.detail} |"


class TargetBook:
    """The issue's targets, each computed from the medians of one run."""

    def __init__(self, results):
        self.r = results
        self.targets = []

    def time_ratio(self, title, key, ours_name, peer_name, limit, strict=False, applicable=True, floor=False,
                   at_least=False, why=None, peer_key=None):
        """With `floor`, a miss is explained when the limit lies below what
        the libdeflate floor needs on one thread. With `at_least` the ratio
        must reach the limit (a speed-up). `why` explains a miss that no
        figure of the run explains. `peer_key` names the peer's group when it
        is not the group `key`."""
        ours, peer = self.r.case(key, ours_name), self.r.case(peer_key or key, peer_name)
        ours_median, peer_median = median_of(ours), median_of(peer)
        missing = failure(ours) and f"{ours_name}: {failure(ours)}" or failure(peer) and f"{peer_name}: {failure(peer)}"
        detail = f"{fmt_seconds(ours_median)} / {fmt_seconds(peer_median)}"
        reason = None
        floor_median = median_of(self.r.case(key, "libdeflate floor")) if floor else None
        if floor_median and peer_median and limit * peer_median < floor_median:
            default_median = median_of(self.r.case(key, ours_label(None)))
            reason = (f"{limit:g} of {peer_name}'s time is {fmt_seconds(limit * peer_median)}, less than the "
                      f"{fmt_seconds(floor_median)} that inflating and checking the entries alone takes on one thread "
                      "(the libdeflate floor), so no single-threaded reader can meet it")
            if default_median:
                reason += (f"; with its default threads our library takes {fmt_seconds(default_median)}, "
                           f"{default_median / peer_median:.2f} of {peer_name}'s time")
        close = (lambda value: value >= limit / 1.1) if at_least else (lambda value: value <= 1.1 * limit)
        if reason is None and ours_median and peer_median and close(ours_median / peer_median):
            reason = (f"the runs spread over {spread(ours)} for {ours_name} and {spread(peer)} for {peer_name}, "
                      "so a ratio this close to the limit falls on either side of it from run to run")
        self.targets.append(Target(title, ratio(ours_median, peer_median), limit, detail, strict, applicable, missing,
                                   reason=reason or why, at_least=at_least))

    def size_ratio(self, title, key, ours_name, peer_name, limit):
        ours, peer = self.r.case(key, ours_name), self.r.case(key, peer_name)
        ours_size, peer_size = median_of(ours, "out_bytes"), median_of(peer, "out_bytes")
        missing = None if ours_size and peer_size else "an archive was not written"
        ours_data, peer_data = median_of(ours, "data_bytes"), median_of(peer, "data_bytes")
        detail = f"{ours_size or 0:,.0f} / {peer_size or 0:,.0f} bytes"
        reason = None
        if ours_data and peer_data:
            detail += f"; the compressed entry data alone: {ours_data:,.0f} / {peer_data:,.0f} = {ours_data / peer_data:.4f}"
            entries = median_of(ours, "out_entries") or 0
            timestamps = TIMESTAMP_FIELDS_BYTES * entries
            reasons = []
            if ours_data / peer_data > limit:
                reasons.append(f"{peer_name} deflates harder than the default level 6 that our library writes at, so "
                               f"its entry data alone is {ours_data / peer_data - 1:.2%} smaller")
            reasons.append(f"every entry of ours carries the extended-timestamp field, which keeps the modification "
                           f"time in UTC: {TIMESTAMP_FIELD_BYTES} bytes in the local and as many in the central header, "
                           f"{timestamps:,.0f} bytes for {entries:,.0f} entries, "
                           f"{timestamps / peer_size:.2%} of {peer_name}'s archive, which has none")
            extra_entries = entries - (median_of(peer, "out_entries") or entries)
            if extra_entries > 0:
                others = (ours_size - peer_size) - (ours_data - peer_data) - timestamps
                reasons.append(f"our archive has {extra_entries:,.0f} entries more, a directory entry for every "
                               f"folder of the package where {peer_name} was given only those the corpus lists; "
                               f"with them the other headers take {others:,.0f} bytes more")
            reason = "; ".join(reasons)
        self.targets.append(Target(title, ratio(ours_size, peer_size), limit, detail, why_missing=missing, digits=4,
                                   reason=reason))

    def growth(self, title, large, small, threads_label):
        large_case, small_case = self.r.case(f"open-file/{large}", threads_label), self.r.case(f"open-file/{small}", threads_label)
        size_ratio = self.r.corpora[large]["files"] / self.r.corpora[small]["files"]
        limit = 1.2 * size_ratio
        large_median, small_median = median_of(large_case), median_of(small_case)
        missing = failure(large_case) or failure(small_case)
        detail = (f"{fmt_seconds(large_median)} for {self.r.corpora[large]['files']:,} parts / {fmt_seconds(small_median)} "
                  f"for {self.r.corpora[small]['files']:,}; limit 12 per 10x parts, scaled to {size_ratio:g}x")
        self.targets.append(Target(title, ratio(large_median, small_median), limit, detail, why_missing=missing))

    def lookup(self):
        """The lookup group runs the small folder first, then the large one."""
        group = self.r.groups.get("lookup-single")
        small, large = group["cases"] if group else (None, None)
        small_ns, large_ns = median_of(small, "per_lookup_ns"), median_of(large, "per_lookup_ns")
        missing = failure(small) or failure(large)
        detail = f"{large_ns:,.0f} ns / {small_ns:,.0f} ns" if not missing else ""
        title = (f"One lookup by name: folder of {self.r.corpora['flat-large']['files']:,} parts / folder of "
                 f"{self.r.corpora['flat-tiny']['files']:,}")
        reason = None
        all_ours = self.r.case("lookup-all/flat-large", ours_label(None))
        all_peers = [(name, median_of(self.r.case("lookup-all/flat-large", name), "per_lookup_ns"))
                     for name in ("Python zipfile", "libzip")]
        if not missing and median_of(all_ours, "per_lookup_ns"):
            peers = ", ".join(f"{name} {ns:,.0f} ns" for name, ns in all_peers if ns)
            reason = (f"a lookup hashes the name and compares it with the one child that hashes alike, in a folder "
                      f"of any size; the folder of 10 parts stays in the first-level cache while the timing loop "
                      f"runs, the folder of {self.r.corpora['flat-large']['files']:,} parts does not, and there each "
                      f"lookup waits for about three reads from main memory (the caller's name, the table slot, the "
                      f"part and its name), which alone take more than 3 x {small_ns:,.0f} ns on this machine. "
                      f"Looking up every part of that folder in its own order takes "
                      f"{median_of(all_ours, 'per_lookup_ns'):,.0f} ns a part (peers: {peers})")
        self.targets.append(Target(title, ratio(large_ns, small_ns), 3, detail, why_missing=missing, reason=reason))

    def our_runs(self, key):
        """Every good run of our library in a group, whatever its thread count,
        or the first failure when there is none."""
        cases = [case for case in self.r.groups.get(key, {}).get("cases", []) if case["kind"] == "ours"]
        runs = [run for case in cases for run in good_runs(case)]
        return runs, None if runs else (failure(cases[0]) if cases else "not run")

    def open_memory(self, corpus):
        facts = self.r.corpora[corpus]
        bound = 1.1 * (facts["bytes"] + facts["largest_compressed"]) + 16 * MIB
        runs, missing = self.our_runs(f"open-file/{corpus}")
        peak = max((run["peak_kib"] * 1024 for run in runs), default=None)
        detail = f"peak {fmt_bytes(peak)}, limit {fmt_bytes(bound)}"
        reason = None
        if peak and peak > bound:
            before = max(run["before_kib"] * 1024 for run in runs)
            content = 1.1 * (facts["bytes"] + facts["largest_compressed"])
            nodes = facts["files"] + facts["directories"]
            reason = (f"the limit counts the content but nothing for the nodes that hold it: beyond the content it "
                      f"leaves {fmt_bytes(bound - content - before)} for {nodes:,} entries, "
                      f"{(bound - content - before) / nodes:,.0f} bytes each; ours take "
                      f"{(peak - content / 1.1 - before) / nodes:,.0f} bytes each at the peak (a part's node with its "
                      f"memory file, its name, its kept record, its place in the folder's list and index, and while "
                      f"the entries are extracted the archive's central directory with a record for each entry)")
        self.targets.append(Target(f"Peak memory opening a file, {corpus} (peak / limit)", ratio(peak, bound), 1, detail,
                                   why_missing=missing, reason=reason))

    def edit_why(self, open_key):
        """Where our edit cycle's time goes, against peers that copy."""
        one, default = (median_of(self.r.case(open_key, label)) for label in (ours_label(1), ours_label(None)))
        return (f"our edit cycle loads the whole package: the open of this archive alone takes {fmt_seconds(default)} "
                f"with the default threads ({fmt_seconds(one)} on one), inflating every part into memory, since a "
                "package holds every part's bytes; the peers inflate nothing, they copy every other entry's "
                "compressed bytes from the old archive to the new one. Our save also syncs the new file before it "
                "renames it over the old one (early, on a thread of its own as it is written, so that the last "
                "sync waits for the last piece only), which the peers do not")

    def unchanged_why(self, corpus, label):
        """Where the save of an unchanged package spends its time."""
        memory = median_of(self.r.case(f"save-unchanged-memory/{corpus}", label))
        deflating = median_of(self.r.case(f"save-memory/{corpus}", label))
        facts = self.r.corpora[corpus]
        return (f"to memory the same save takes {fmt_seconds(memory)} against {fmt_seconds(deflating)} deflating every "
                f"part again ({fmt_ratio(ratio(memory, deflating))}); the rest of the save to a file is writing it "
                f"(a local header and the data of each of {facts['files'] + facts['directories']:,} entries) and "
                "syncing it before the rename, work that copying instead of deflating does not shorten")

    def edit_save_why(self, corpus, label):
        """The save's share of our edit cycle."""
        save = median_of(self.r.case(f"save-unchanged-file/{corpus}", label))
        return (f"beyond the open, the cycle saves a package of which every part but one is unchanged; the save of an "
                f"opened, unchanged package of the corpus-1 files alone takes {fmt_seconds(save)} on one thread, "
                "most of it writing the file and syncing it (see the target on that save)")

    def startup_why(self, key):
        """How much of a listing is the process's start-up."""
        startup = median_of(self.r.case(key, STARTUP_LABEL))
        return (f"both are timed as whole processes; velkarc's start-up alone (`velkarc --help`: loading the shared "
                f"library and the C++ runtime) takes {fmt_seconds(startup)} of it")

    def open_kept_memory(self, corpus):
        """The open's peak against the content it keeps: every part's bytes
        and the compressed bytes of every deflated entry."""
        facts = self.r.corpora.get(corpus)
        runs, missing = self.our_runs(f"open-file/{corpus}")
        if facts is None or "deflated_bytes" not in facts:
            runs, missing = [], "the corpus was not made"
        bound = kept_open_bound(facts) if not missing else None
        peak = max((run["peak_kib"] * 1024 for run in runs), default=None)
        detail = f"peak {fmt_bytes(peak)}, limit {fmt_bytes(bound)}" if not missing else ""
        self.targets.append(Target(f"Peak memory opening a file, {corpus}, with the kept compressed bytes (peak / limit)",
                                   ratio(peak, bound), 1, detail, why_missing=missing))

    def peak_limit(self, title, key, label, limit_mib):
        """A case's highest peak over its runs, in MiB, against a limit."""
        case = self.r.case(key, label)
        peak = max((run["peak_kib"] / 1024 for run in good_runs(case)), default=None)
        missing = failure(case)
        whole = any(run.get("whole_process") for run in good_runs(case))
        detail = f"highest of {len(good_runs(case))} runs" + (", the whole process" if whole else "")
        self.targets.append(Target(title, None if missing else peak, limit_mib, detail, why_missing=missing, digits=1))

    def peak_ratio(self, title, key, label, peer_label, limit):
        """A case's highest peak over its runs against a peer's highest."""
        peaks = []
        for name in (label, peer_label):
            case = self.r.case(key, name)
            peaks.append(max((run["peak_kib"] * 1024 for run in good_runs(case)), default=None))
        missing = failure(self.r.case(key, label)) or failure(self.r.case(key, peer_label))
        detail = f"peak {fmt_bytes(peaks[0])} / {fmt_bytes(peaks[1])}" if None not in peaks else ""
        self.targets.append(Target(title, None if missing else ratio(*peaks), limit, detail, why_missing=missing))

    def save_memory(self, corpus):
        """The run closest to its limit, which depends on the package's memory
        before the save and on the largest entry it wrote."""
        worst = None
        runs, missing = self.our_runs(f"save-file/{corpus}")
        for run in runs:
            package = run["before_kib"] * 1024
            bound = package + 1.1 * run.get("largest_compressed", 0) + 16 * MIB
            peak = run["peak_kib"] * 1024
            if worst is None or peak / bound > worst[0]:
                worst = (peak / bound, peak, bound, package)
        detail = f"peak {fmt_bytes(worst[1])}, limit {fmt_bytes(worst[2])} (package {fmt_bytes(worst[3])})" if worst else ""
        reason = None
        if worst and worst[0] > 1:
            facts = self.r.corpora[corpus]
            entries = facts["files"] + facts["directories"]
            reason = (f"the writer keeps every entry's central-directory header (sizes, offset, CRC-32 and name) "
                      f"until the archive's end, where the directory is written, and the worst run holds more "
                      f"threads' batches; beyond the package that run took {fmt_bytes(worst[1] - worst[3])} for "
                      f"{entries:,} entries, {(worst[1] - worst[3]) / entries:,.0f} bytes each, where the limit "
                      f"allows {fmt_bytes(worst[2] - worst[3])} in all")
        self.targets.append(Target(f"Peak memory saving to a file, {corpus} (peak / limit)", worst and worst[0], 1,
                                   detail, why_missing=missing, reason=reason))

    def build(self):
        r = self.r
        one, default = ours_label(1), ours_label(None)
        c1 = "usr-include"
        self.time_ratio("Open corpus 1, 1 thread / Python zipfile", f"open-file/{c1}", one, "Python zipfile", 0.35,
                        floor=True)
        self.time_ratio("Open corpus 1, 1 thread / libzip", f"open-file/{c1}", one, "libzip", 0.3, floor=True)
        self.time_ratio("Open corpus 1, 1 thread / libdeflate floor", f"open-file/{c1}", one, "libdeflate floor", 1.25)
        self.time_ratio("Save corpus 1, 1 thread / Python zipfile", f"save-file/{c1}", one, "Python zipfile", 0.7)
        self.time_ratio("Save corpus 1, 1 thread / libzip", f"save-file/{c1}", one, "libzip", 0.7)
        self.size_ratio("Archive size, corpus 1 / Python zipfile's", f"save-file/{c1}", one, "Python zipfile", 1.002)
        self.size_ratio("Archive size, corpus 1 / libzip's", f"save-file/{c1}", one, "libzip", 1.002)
        self.time_ratio("Save corpus 1, default threads / Python zipfile", f"save-file/{c1}", default, "Python zipfile", 0.2)
        self.time_ratio("Save corpus 1, default threads / 7-Zip -mmt=on", f"save-file/{c1}", default,
                        "7-Zip -mx=5 -mmt=on", 1.0, strict=True)
        cores = r.data["machine"]["cores"]
        self.time_ratio(f"Open corpus 1, default threads / 1 thread ({cores} cores)", f"open-file/{c1}", default, one, 0.5,
                        applicable=cores >= 4)
        self.time_ratio("Open corpus 1, speed-up of 8 threads over 1 thread", f"open-file/{c1}", one,
                        ours_label(8), 6, applicable=cores >= 8, at_least=True, why=SCALING_WHY)
        small = r.corpora.get("small-six", {}).get("description", "a small package")
        self.time_ratio(f"Open from a buffer in a loop, {small}, default threads / 1 thread",
                        "open-buffer-loop/small-six", default, one, 1.2)
        self.time_ratio(f"Save to memory in a loop, {small}, default threads / 1 thread",
                        "save-memory-loop/small-six", default, one, 1.2)
        self.time_ratio("Open corpus 3, 1 thread / Python zipfile", "open-file/flat-large", one, "Python zipfile", 0.5)
        self.time_ratio("Open corpus 4, 1 thread / Python zipfile", "open-file/nested-large", one, "Python zipfile", 0.5)
        self.growth("Open corpus 3, growth large / small", "flat-large", "flat-small", one)
        self.growth("Open corpus 4, growth large / small", "nested-large", "nested-small", one)
        self.lookup()
        for corpus in ("usr-include", "incompressible", "flat-large", "nested-large", "big"):
            self.open_memory(corpus)
        for corpus in ("usr-include", "incompressible", "flat-large", "nested-large", "big"):
            self.save_memory(corpus)
        self.peak_limit("Peak memory opening a file, flat-large, 1 thread (MiB)", "open-file/flat-large", one, 48)
        self.peak_ratio("Peak memory opening a file, empty-entries, 1 thread / Python zipfile's",
                        "open-file/empty-entries", one, "Python zipfile", 0.5)
        self.peak_limit("Peak memory opening a file, deep-names, 1 thread (MiB)", "open-file/deep-names", one,
                        800e6 / MIB)
        iz = "usr-include-infozip"
        edit = f"edit-file/{iz}"
        why = self.edit_why(f"open-file/{iz}")
        self.time_ratio("Edit cycle, Info-ZIP archive of corpus 1, default threads / libzip", edit, default, "libzip", 0.8,
                        why=why)
        self.time_ratio("Edit cycle, Info-ZIP archive of corpus 1, default threads / 7-Zip 7z u", edit, default,
                        "7-Zip 7z u", 0.8, why=why)
        self.time_ratio("Edit cycle, Info-ZIP archive of corpus 1, 1 thread / our 1-thread open of it", edit, one, one,
                        1.25, peer_key=f"open-file/{iz}", why=self.edit_save_why(c1, one))
        self.time_ratio("Save of an opened, unchanged package, corpus 1, default threads / the save that deflates "
                        "every part again", f"save-unchanged-file/{c1}", default, default, 0.1,
                        peer_key=f"save-file/{c1}", why=self.unchanged_why(c1, default))
        for title, key in ((f"Info-ZIP archive of corpus 1", f"list/{iz}"), ("one-part archive", "list/one-part")):
            self.time_ratio(f"velkarc ls -lr / unzip -l, {title}", key, "velkarc ls -lr", "Info-ZIP unzip -l", 1,
                            why=self.startup_why(key))
        self.peak_limit("velkarc ls -lr of the one-part archive, peak memory (MiB)", "list/one-part", "velkarc ls -lr", 64)
        self.peak_limit("velkarc test of the one-part archive, peak memory (MiB)", "stream/one-part", "velkarc test", 64)
        self.peak_limit("velkarc cat of the one part, peak memory (MiB)", "stream/one-part", "velkarc cat", 64)
        self.time_ratio("velkarc add of a 3-byte file to the one-part archive / zip", "add-small/one-part",
                        "velkarc add", "Info-ZIP zip (add)", 1)
        self.peak_limit("velkarc add of a 3-byte file to the one-part archive, peak memory (MiB)",
                        "add-small/one-part", "velkarc add", 64)
        for corpus in (iz, "big"):
            self.open_kept_memory(corpus)
        return self.targets


def kept_open_bound(facts):
    """What an open may hold: the parts' bytes and the deflated entries'
    compressed bytes, with a tenth more, and 16 MiB."""
    return 1.1 * (facts["bytes"] + facts["deflated_bytes"]) + 16 * MIB


def kept_memory_section(results):
    """The open's peak memory against the content it keeps, for every corpus
    opened from a file."""
    lines = ["## Memory of what an open keeps", "",
             "A package keeps each loaded entry's compressed bytes and fields, so that a save writes the parts that "
             "are unchanged since the open as they were, without compressing them again. The peak memory of an open "
             "is therefore bounded by 1.1 × (uncompressed size + compressed size of the deflated entries) + 16 MiB "
             "(peak memory as above: the resident high-water mark from just before the open). The compressed bytes "
             "of one open share one block, read straight into it for large entries, so that a large deflated entry "
             "is not in memory twice; the block lives as long as any part loaded with it. Beyond the bytes, each "
             "loaded entry costs a few hundred bytes at the peak (its node, its name, what it was, and its time and "
             "mode), which matters only for archives of very many tiny entries, as the flat and nested corpora show.",
             "", "| corpus | uncompressed | deflated entries' compressed bytes | limit | peak, 1 thread | peak, "
             "default threads | highest peak / limit |", "|---|---|---|---|---|---|---|"]
    for key, group in results.groups.items():
        facts = results.corpora.get(group["corpus"], {})
        if group["operation"] != "open-file" or "deflated_bytes" not in facts:
            continue
        bound = kept_open_bound(facts)
        peaks = {label: max((run["peak_kib"] * 1024 for run in good_runs(results.case(key, label))), default=None)
                 for label in (ours_label(1), ours_label(None))}
        highest = max((p for p in peaks.values() if p), default=None)
        lines.append(f"| {group['corpus']} | {fmt_bytes(facts['bytes'])} | {fmt_bytes(facts['deflated_bytes'])} | "
                     f"{fmt_bytes(bound)} | {fmt_bytes(peaks[ours_label(1)])} | {fmt_bytes(peaks[ours_label(None)])} | "
                     f"{fmt_ratio(ratio(highest, bound))} |")
    lines += ["", "The save of such a package copies every unchanged entry's kept bytes: see the group \"Save an "
              "opened, unchanged package\" above and its target against the save that deflates every part again.", ""]
    return lines


def entry_field(group):
    """What counts a case's entries: those loaded, or those of the archive written."""
    if group["operation"] in ("open-file", "open-buffer", "open-buffer-loop", "copy-tree"):
        return "entries"
    if group["operation"] == "save-file":
        return "out_entries"
    return None


def group_table(results, group):
    """Markdown rows for one group: median, spread, peak memory, and our
    library's time divided by each case's."""
    cases = group["cases"]
    ours = {case["threads"]: median_of(case) for case in cases if case["kind"] == "ours"}
    writes = any("out_bytes" in run for case in cases for run in good_runs(case))
    lookups = group["operation"] in ("lookup-all", "lookup-single")
    counted = entry_field(group)
    header = ["case", "median", "runs (min – max)", "peak memory"]
    if counted:
        header.append("entries" if counted == "entries" else "entries written")
    if writes:
        header.append("archive size")
    if lookups:
        header.append("per lookup")
    ratio_columns = [t for t in (1, None) if t in ours]
    header += [f"{'1 thread' if t == 1 else 'default'} / this" for t in ratio_columns]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for case in cases:
        runs = good_runs(case)
        error = failure(case)
        median = median_of(case)
        if runs and not error:
            spread = f"{len(runs)} ({fmt_seconds(min(r['seconds'] for r in runs))} – {fmt_seconds(max(r['seconds'] for r in runs))})"
        else:
            spread = f"failed: {error}"
        peak = max((r.get("peak_kib", 0) for r in runs), default=None)
        whole = any(r.get("whole_process") for r in runs)
        row = [case["label"], fmt_seconds(median), spread,
               (fmt_bytes(peak * 1024) + (" (whole process)" if whole else "")) if peak else "–"]
        if counted:
            count = median_of(case, counted)
            row.append(f"{count:,.0f}" if count is not None else "–")
        if writes:
            size = median_of(case, "out_bytes")
            row.append(f"{size:,.0f} B" if size else "–")
        if lookups:
            per = median_of(case, "per_lookup_ns")
            row.append(f"{per:,.0f} ns" if per is not None else "–")
        for t in ratio_columns:
            row.append("–" if case["kind"] == "ours" and case["threads"] == t else fmt_ratio(ratio(ours[t], median)))
        lines.append("| " + " | ".join(row) + " |")
    return lines


def directory_note(group):
    """Why our library writes more entries than the peers, where it does."""
    if group["operation"] != "save-file":
        return []
    ours = [median_of(case, "out_entries") for case in group["cases"] if case["kind"] == "ours"]
    peers = [median_of(case, "out_entries") for case in group["cases"] if case["kind"] == "peer"]
    ours, peers = [v for v in ours if v], [v for v in peers if v]
    if not ours or not peers or max(ours) <= max(peers):
        return []
    return ["Our library writes a directory entry for every folder of the package, also for the folders that the "
            "corpus's archive only implies; the peers write the entries they were given.", ""]


def duplicates_note(corpora):
    """Why our library loads fewer parts than the peers from a corpus, where it does."""
    lines = []
    for name, facts in corpora.items():
        if facts.get("case_duplicates"):
            lines += [f"`{name}` holds {facts['case_duplicates']} files whose paths equal another file's without "
                      "regard to case (such as `xt_CONNMARK.h` and `xt_connmark.h`). A package compares names without "
                      "regard to case and keeps the first of each, so our library loads, copies and writes "
                      f"{facts['case_duplicates']} parts fewer than the peers from it.", ""]
    return lines


def scaling_series(results):
    """{title: {threads: median}} of every group that ran our library with
    more than one explicit thread count."""
    series = {}
    for key, group in results.groups.items():
        counts = {case["threads"]: median_of(case) for case in group["cases"]
                  if case["kind"] == "ours" and case["threads"] is not None}
        if len(counts) > 1:
            series[f"{group['operation']} {group['corpus']}"] = counts
    return series


def scaling_table(series):
    if not series:
        return []
    threads = sorted({t for values in series.values() for t in values})
    lines = ["| threads | " + " | ".join(series) + " |", "|" + "---|" * (len(series) + 1)]
    for t in threads:
        row = [str(t)]
        for values in series.values():
            base, value = values.get(1), values.get(t)
            row.append(f"{fmt_seconds(value)} (×{base / value:.2f})" if value and base else fmt_seconds(value))
        lines.append("| " + " | ".join(row) + " |")
    return lines


def chart(results, series, path):
    """Two panels: time relative to Python zipfile for the main groups, and
    the speed-up over one thread."""
    rows = []
    labels = ["VelkArchive, 1 thread", "VelkArchive, default threads", "libzip", "libdeflate floor", "7-Zip -mx=5 -mmt=on"]
    for key, group in results.groups.items():
        if group["operation"] not in ("open-file", "open-buffer", "save-file", "save-memory"):
            continue
        python = median_of(results.case(key, "Python zipfile"))
        if not python:
            continue
        values = [ratio(median_of(results.case(key, label)), python) for label in labels]
        rows.append((f"{group['operation']}\\n{group['corpus']}", values))
    if not rows:
        return False
    with tempfile.TemporaryDirectory() as scratch:
        bars = os.path.join(scratch, "bars.dat")
        with open(bars, "w") as f:
            for name, values in rows:
                f.write('"' + name + '" ' + " ".join("?" if v is None else f"{v:.4f}" for v in values) + "\n")
        scaling = os.path.join(scratch, "scaling.dat")
        with open(scaling, "w") as f:
            for values in series.values():
                base = values.get(1)
                for t, value in sorted(values.items()):
                    f.write(f"{t} {base / value:.4f}\n" if base and value else f"{t} ?\n")
                f.write("\n\n")
        titles = list(series)
        max_threads = max((t for values in series.values() for t in values), default=1)
        script = f"""
set terminal pngcairo size 1400,1000 font "sans,10" noenhanced
set output "{path}"
set datafile missing "?"
set multiplot layout 2,1
set title "Median time relative to Python zipfile on the same work (lower is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set yrange [0.01:*]
set grid ytics
set key outside right top
set xtics rotate by -30 scale 0 font ",9"
set ylabel "time / Python zipfile's"
plot '{bars}' using 2:xtic(1) title "{labels[0]}", '' using 3 title "{labels[1]}", \\
     '' using 4 title "{labels[2]}", '' using 5 title "{labels[3]}", '' using 6 title "{labels[4]}"
unset logscale y
set yrange [0:*]
set xrange [0.8:{max_threads + 0.2}]
set xtics norotate 1
unset style
set title "VelkArchive thread scaling (VELKARCHIVE_THREADS): speed-up over one thread"
set xlabel "threads"
set ylabel "speed-up"
plot x title "ideal" with lines dashtype 2 lc rgb "gray", \\
     """ + ", \\\n     ".join(f"'{scaling}' index {i} using 1:2 title \"{t}\" with linespoints lw 2" for i, t in enumerate(titles)) + """
unset multiplot
"""
        try:
            subprocess.run(["gnuplot"], input=script, text=True, check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError) as error:
            print(f"report: no chart: {getattr(error, 'stderr', '') or error}", file=sys.stderr)
            return False
    return True


def other_limits(data):
    """The groups whose runs have a time limit other than the default, as text."""
    limits = sorted({(OPERATION_TITLES.get(g["operation"], g["operation"]).lower(), g["timeout"])
                     for g in data["groups"] if g.get("timeout") and g["timeout"] != data["timeout"]})
    return "".join(f" ({title}: {limit:.0f} s)" for title, limit in limits)


def markdown(results, chart_name):
    data = results.data
    m = data["machine"]
    out = ["# Performance", ""]
    out.append(f"Generated by `scripts/bench.sh` on {datetime.date.today().isoformat()} from commit `{m['commit']}`"
               + (" plus the uncommitted changes in the working tree, which the build compiles" if m.get("worktree_changed") else "")
               + f"; {data['runs']} runs of every case, which took {data['wall_seconds'] / 60:.1f} minutes."
               + (" **Quick mode: smaller corpora, not the figures of record.**" if data["quick"] else ""))
    out += ["", "## Machine and peers", "", "| | |", "|---|---|",
            f"| cores (nproc) | {m['cores']} |",
            *([f"| cores the run was pinned to | {m['pinned']} (taskset: other work on the remaining cores) |"]
              if m.get("pinned") else []), f"| CPU | {m['cpu']} |", f"| memory | {m['memory_gib']} GiB |",
            f"| kernel | {m['kernel']} |", f"| compiler | {m['compiler']} |",
            f"| Python zipfile | Python {m['python']}, zlib {m['zlib']}, `compresslevel=6` |",
            f"| libzip | {m['libzip']} (zlib; its default deflate level, which is 9) |",
            f"| libdeflate (our codec and the floor) | {m['libdeflate']} |",
            f"| 7-Zip | {m['7z']}, `7z a -tzip -mx=5 -mmt=on`; `7z u -tzip` for the edit cycle |",
            f"| Info-ZIP | Zip {m['zip']} (`zip -r -6`; `zip` ARCHIVE NAME for the edit cycle), UnZip {m['unzip']} "
            "(`unzip -t`, `-l`, `-p`) |", ""]
    out += ["## Corpora", "", "Generated by `bench/corpora.py`, deterministically (seeded generators, fixed timestamps), "
            "written with Python zipfile at deflate level 6 (the incompressible files stored).", "",
            "| corpus | content | files | directory entries | uncompressed | archive | largest compressed entry |",
            "|---|---|---|---|---|---|---|"]
    for name, facts in data["corpora"].items():
        out.append(f"| {name} | {facts['description']} | {facts['files']:,} | {facts['directories']:,} | "
                   f"{fmt_bytes(facts['bytes'])} | {fmt_bytes(facts['archive_bytes'])} | {fmt_bytes(facts['largest_compressed'])} |")
    out += ["", "Corpus 1 of the issue is `usr-include`, 2 `incompressible`, 3 `flat-large` (with `flat-small` for the "
            "growth target and `flat-tiny` for the small-folder lookup), 4 `nested-large` (with `nested-small`), 5 `big`; `small-six` is the small package whose open and save are "
            "timed per call in a loop.", ""]
    out += duplicates_note(data["corpora"])
    out += ["## How it is measured", "",
            "- Every run is a process of its own that prepares its input untimed (reading the archive, or opening the "
            "package that a save writes out) and times only the operation, with a monotonic clock.",
            "- Opening includes loading every entry into memory. The peers keep every entry they read in memory too; "
            "the floor (`bench/DeflateFloorBench.cpp`) parses the central directory itself and does only positional "
            "reads, libdeflate inflation and CRC-32, single-threaded, keeping each entry in a buffer of its own. "
            "`unzip -t` inflates and checks without keeping anything.",
            "- Saving: our library saves a package that holds the corpus; Python zipfile `writestr`s every entry "
            "(directories with `mkdir`) at level 6; libzip adds every entry with `zip_source_buffer` and writes at "
            "`zip_close`. 7-Zip and Info-ZIP compress the corpus's files from a tree on disk. Our save to a file "
            "writes a temporary file, syncs it and renames it; the peers do not sync.",
            "- A package saves a part whose content is unchanged since the open by copying the entry's kept "
            "compressed bytes. So that the save groups measure the compression of every part, as the peers do it, "
            "our library's saves there touch every part first (its first byte written over with itself, untimed): "
            "the content stays the same, but no part counts as unchanged, and the save deflates every part again, "
            "as a save did before it kept the compressed bytes. The group \"Save an opened, unchanged package\" "
            "saves the package as it was opened; its target's baseline is the default-threads run of \"Save to a "
            "file\" on the same corpus, the save that deflates every part again.",
            "- The edit cycle opens the archive, gives one part new content from a file on disk and writes the "
            "archive back to the same file: our library `open` + `readFromFile` + `save()`, libzip `zip_open` + "
            "`zip_file_add(ZIP_FL_OVERWRITE)` + `zip_close`, 7-Zip `7z u -tzip ARCHIVE NAME`, Info-ZIP "
            "`zip ARCHIVE NAME` (both at their default levels). Every run starts from a fresh copy of the archive, "
            "made before the timing starts. The archive is the one Info-ZIP's `zip -r -6` makes of the corpus-1 "
            "files (`usr-include-infozip`), with Info-ZIP's extra fields for times and owners.",
            "- `velkarc` and the Info-ZIP tools in the listing and streaming groups are timed from outside, as whole "
            "processes (start-up included, standard output to /dev/null), with their peak memory from "
            "`/usr/bin/time -v`; `velkarc` is the release build of the bench preset.",
            "- The loop groups (`small-six`) repeat one call, with the package destroyed or the buffer released "
            "again after each, for at least 0.3 s and 256 calls, and give the time of one call.",
            "- Within a group the runs alternate between the cases, one run of each per round, the order rotated each "
            "round. Figures are medians; ratios are ours / the peer's medians, so below 1 means we are faster.",
            "- Peak memory: the process's resident high-water mark (VmHWM), reset just before the operation, so it "
            "is the highest resident size while the operation ran, including what was resident when it began (the "
            "program itself, and for a save the package or entries to be written); for 7-Zip and Info-ZIP the whole "
            "process's maximum resident size from `/usr/bin/time -v`. The memory targets count it all.",
            "- Our library's codec threads come from `VELKARCHIVE_THREADS` (1 = serial); \"default threads\" leaves "
            "it unset. The targets that do not mention threads are judged on the single-threaded runs (against "
            "single-threaded peers); the default-thread figures are in the tables below.",
            f"- A run that fails or takes longer than {data['timeout']:.0f} s{other_limits(data)} is shown as "
            "failed and its case is not run again.", ""]
    targets = TargetBook(results).build()
    out += ["## Targets", "", "| target | measured | limit | result | detail |", "|---|---|---|---|---|"]
    out += [t.row() for t in targets]
    missed = [t for t in targets if t.verdict == "FAIL"]
    out.append("")
    if missed:
        out.append(f"**{len(missed)} of {sum(t.applicable for t in targets)} targets are missed:**")
        out.append("")
        for t in missed:
            if t.value is None:
                out.append(f"- {t.title}: not measured, {t.why_missing}.")
            else:
                why = f" Why: {t.reason}." if t.reason else ""
                out.append(f"- {t.title}: {t.measured()} against a limit of {t.limit:g}.{why}")
    else:
        out.append("Every target is met.")
    out.append("")
    out += ["## Results", ""]
    for key, group in results.groups.items():
        title = OPERATION_TITLES.get(group["operation"], group["operation"])
        out += [f"### {title}: {group['corpus']}" if group["operation"] != "lookup-single" else f"### {title}", ""]
        if group.get("note"):
            out += [group["note"] + ".", ""]
        out += directory_note(group)
        out += group_table(results, group) + [""]
    series = scaling_series(results)
    lines = scaling_table(series)
    if lines:
        out += ["## Thread scaling", "",
                f"Median times with `VELKARCHIVE_THREADS` from 1 to the machine's {m['cores']} cores, and the speed-up "
                "over one thread. Without the variable the library picks its own count (the hardware's concurrency, "
                f"at most 16: {min(m['cores'], 16)} here); those runs are the \"default threads\" rows above.", ""] + lines + [""]
    if chart_name:
        out += ["## Chart", "", f"![Benchmark chart]({chart_name})", ""]
    out += kept_memory_section(results)
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--chart", required=True)
    args = parser.parse_args()
    with open(args.results) as f:
        results = Results(json.load(f))
    drawn = chart(results, scaling_series(results), os.path.abspath(args.chart))
    text = markdown(results, os.path.basename(args.chart) if drawn else None)
    # The sections this report does not write (the one bench/velkarc_peers.py
    # writes, and those measured by hand) stay as they were, in their order.
    if os.path.exists(args.markdown):
        with open(args.markdown) as f:
            old = f.read()
        written = set(markdown_sections.headings(text))
        for heading in markdown_sections.headings(old):
            if heading not in written:
                text = markdown_sections.with_section(text, heading, markdown_sections.section(old, heading))
    with open(args.markdown, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
