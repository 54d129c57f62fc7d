#!/usr/bin/env python3
"""Runs VelkArchive and its peers on the benchmark corpora and records every
run in a JSON file for report.py.

Work is grouped: one group is one operation on one corpus, done by our
library (with one codec thread and with the default number) and by each peer
that can do it. Within a group the runs alternate, one run of each case per
round, the order rotated from round to round, so that a slow phase of the
machine does not fall on one case alone. Each run is a process of its own
that times only the operation and reports its peak memory. A case that fails
or runs past the time limit is recorded as such and not run again.

    run_benchmarks.py --bin BUILD/bench --corpora DIR --work DIR --out results.json [--quick]
"""

import argparse
import json
import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Looking every part up one by one is quadratic where lookups are linear:
# such a run is cut off early rather than left to take many minutes.
LOOKUP_TIMEOUT = 30

SAVE_MEMORY_NOTE = "libzip left out here: its save to a file above shows the same codec work at its level 9"
BIG_OPEN_NOTE = "libzip left out here to keep the whole run within its time: it inflates with zlib, as Python zipfile does"
BIG_SAVE_NOTE = ("Only our library with its default threads, for the peak-memory target. The peers are left out to "
                 "keep the whole run within its time: on the 64 MiB part of the quick mode Python zipfile took about "
                 "twice as long as our single thread and 7-Zip (one thread per file) about six times as long, and "
                 "libzip deflates at level 9, which at 1 GiB would be minutes per run; the corpus-1 saves compare the "
                 "same codecs")


STARTUP_LABEL = "velkarc --help (the process's start-up alone)"


def ours_label(threads):
    """How a case of our library is named, in the results and the report."""
    if threads is None:
        return "VelkArchive, default threads"
    return "VelkArchive, 1 thread" if threads == 1 else f"VelkArchive, {threads} threads"


def thread_series(cores):
    """1, 2, 4, ... below the core count, then the core count itself."""
    series = []
    count = 1
    while count < cores:
        series.append(count)
        count *= 2
    series.append(cores)
    return series


class Case:
    """One way of doing a group's operation.

    kind: "ours", "peer", "floor" or "tool" (our velkarc); threads: VELKARCHIVE_THREADS for ours
    (None for the library's default); output: the file the case writes, if
    any; external: measured from outside with /usr/bin/time (tools)."""

    def __init__(self, label, kind, command, threads=None, output=None, cwd=None, external=False, fresh_copy=None,
                 discard_output=False):
        """fresh_copy: an archive copied to `output` before every run, untimed,
        for a case that changes its archive in place; discard_output: the
        program's standard output goes to /dev/null."""
        self.label = label
        self.fresh_copy = fresh_copy
        self.discard_output = discard_output
        self.kind = kind
        self.command = command
        self.threads = threads
        self.output = output
        self.cwd = cwd
        self.external = external


class Group:
    """One operation on one corpus. timeout: seconds a run may take, when the
    group needs a limit other than the default."""

    def __init__(self, key, corpus, operation, cases, note="", timeout=None):
        self.key = key
        self.corpus = corpus
        self.operation = operation
        self.cases = cases
        self.note = note
        self.timeout = timeout


class Planner:
    """Builds the groups from the corpora manifest and the tools at hand."""

    def __init__(self, binaries, velkarc, corpora, work, python, cores):
        self.bin = binaries
        self.velkarc = velkarc
        self.corpora = corpora
        self.work = work
        self.python = python
        self.cores = cores

    def archive(self, corpus):
        return self.corpora[corpus]["archive"]

    def tree(self, corpus):
        return self.corpora[corpus]["tree"]

    def output(self, name):
        return os.path.join(self.work, name + ".zip")

    def ours(self, operation, corpus, threads, output=None, extra=()):
        label = ours_label(threads)
        command = [os.path.join(self.bin, "velk_bench"), operation, self.archive(corpus)]
        command += [output] if output else []
        return Case(label, "ours", command + list(extra), threads=threads, output=output)

    def ours_cases(self, operation, corpus, writes=False, scaling=False):
        """Our library with one thread, with every count of thread_series
        above one when `scaling`, and with the default. Each case that
        writes has an output of its own."""
        counts = [1] + ([t for t in thread_series(self.cores) if t > 1] if scaling else []) + [None]
        return [self.ours(operation, corpus, threads,
                          self.output(f"{corpus}-{operation}-velk-{threads or 'default'}") if writes else None)
                for threads in counts]

    def python_peer(self, operation, corpus, output=None):
        command = [self.python, os.path.join(HERE, "python_zipfile_peer.py"), operation, self.archive(corpus)]
        return Case("Python zipfile", "peer", command + ([output] if output else []), output=output)

    def libzip(self, operation, corpus, output=None):
        command = [os.path.join(self.bin, "libzip_bench"), operation, self.archive(corpus)]
        return Case("libzip", "peer", command + ([output] if output else []), output=output)

    def floor(self, corpus):
        return Case("libdeflate floor", "floor", [os.path.join(self.bin, "deflate_floor_bench"), self.archive(corpus)])

    def seven_zip(self, corpus):
        output = self.output(f"{corpus}-7z")
        return Case("7-Zip -mx=5 -mmt=on", "peer", ["7z", "a", "-tzip", "-mx=5", "-mmt=on", "-bd", "-bso0", "-bsp0",
                                                     output, "."], output=output, cwd=self.tree(corpus), external=True)

    def info_zip(self, corpus):
        output = self.output(f"{corpus}-infozip")
        return Case("Info-ZIP zip -6", "peer", ["zip", "-q", "-r", "-6", output, "."], output=output,
                    cwd=self.tree(corpus), external=True)

    def info_unzip(self, corpus):
        return Case("Info-ZIP unzip -t", "peer", ["unzip", "-tqq", self.archive(corpus)], external=True)

    def open_group(self, corpus, extra_cases=(), scaling=False, with_libzip=True):
        cases = self.ours_cases("open-file", corpus, scaling=scaling) + [self.python_peer("read-file", corpus)]
        cases += [self.libzip("read-file", corpus)] if with_libzip else []
        cases += [self.floor(corpus), *extra_cases]
        return Group(f"open-file/{corpus}", corpus, "open-file", cases)

    def save_group(self, corpus, tools=(), scaling=False):
        cases = self.ours_cases("save-file", corpus, writes=True, scaling=scaling)
        cases.append(self.python_peer("write-file", corpus, self.output(f"{corpus}-python")))
        cases.append(self.libzip("write-file", corpus, self.output(f"{corpus}-libzip")))
        cases.extend(tool(corpus) for tool in tools)
        return Group(f"save-file/{corpus}", corpus, "save-file", cases)

    def lookup_all_group(self, corpus):
        cases = [self.ours("lookup-all", corpus, None), self.python_peer("lookup-all", corpus),
                 self.libzip("lookup-all", corpus)]
        return Group(f"lookup-all/{corpus}", corpus, "lookup-all", cases, timeout=LOOKUP_TIMEOUT)

    def edit_group(self, corpus):
        """Open, replace one part's content, save back to the same file; every
        run starts from a fresh copy of the archive, made untimed."""
        source = self.archive(corpus)
        name, replacement_tree = self.edit_replacement(source)
        replacement = os.path.join(replacement_tree, name)

        def case(label, kind, command, threads=None, external=False, tag=""):
            output = self.output(f"{corpus}-edit-{tag}")
            return Case(label, kind, [part.replace("@ARCHIVE", output) for part in command], threads=threads,
                        output=output, cwd=replacement_tree if external else None, external=external,
                        fresh_copy=source)

        velk = os.path.join(self.bin, "velk_bench")
        cases = [case(ours_label(threads), "ours", [velk, "edit-file", "@ARCHIVE", name, replacement], threads=threads,
                      tag=f"velk-{threads or 'default'}") for threads in (1, None)]
        cases.append(case("libzip", "peer", [os.path.join(self.bin, "libzip_bench"), "edit-file", "@ARCHIVE", name,
                                             replacement], tag="libzip"))
        cases.append(case("7-Zip 7z u", "peer", ["7z", "u", "-tzip", "-bd", "-bso0", "-bsp0", "@ARCHIVE", name],
                          external=True, tag="7z"))
        cases.append(case("Info-ZIP zip (update)", "peer", ["zip", "-q", "@ARCHIVE", name], external=True, tag="infozip"))
        note = (f"The part `{name}` gets new content (its bytes with a line added, from a file on disk); every other "
                "entry is unchanged. Each run starts from a fresh copy of the archive, made before the timing starts")
        return Group(f"edit-file/{corpus}", corpus, "edit-file", cases, note=note)

    def add_small_group(self, corpus):
        """Add a 3-byte file to the archive in place: velkarc, which copies
        the entries already there as they are, against zip and 7-Zip; every
        run starts from a fresh copy of the archive, made untimed."""
        source = self.archive(corpus)
        tree = os.path.join(self.work, "add-small")
        os.makedirs(tree, exist_ok=True)
        with open(os.path.join(tree, "small.txt"), "wb") as f:
            f.write(b"hi\n")

        def case(label, kind, command, tag):
            output = self.output(f"{corpus}-add-{tag}")
            return Case(label, kind, [part.replace("@ARCHIVE", output) for part in command], output=output, cwd=tree,
                        external=True, fresh_copy=source, discard_output=True)

        cases = [case("velkarc add", "tool", [self.velkarc, "add", "-q", "@ARCHIVE", "small.txt"], "velkarc"),
                 case("Info-ZIP zip (add)", "peer", ["zip", "-q", "@ARCHIVE", "small.txt"], "infozip"),
                 case("7-Zip 7z a", "peer", ["7z", "a", "-tzip", "-bd", "-bso0", "-bsp0", "@ARCHIVE", "small.txt"],
                      "7z")]
        note = ("A file of 3 bytes is added to the archive, which keeps every entry it had. Each run starts from a "
                "fresh copy of the archive, made before the timing starts")
        return Group(f"add-small/{corpus}", corpus, "add-small", cases, note=note)

    def edit_replacement(self, archive):
        """The entry the edit cycle replaces (a file halfway through the
        archive whose name no other entry shares without regard to case) and
        a folder holding its new content under the same relative path."""
        with zipfile.ZipFile(archive) as source:
            infos = [i for i in source.infolist() if not i.is_dir()]
            folded = [i.filename.casefold() for i in infos]
            unique = [i for i in infos if folded.count(i.filename.casefold()) == 1]
            chosen = unique[len(unique) // 2]
            content = source.read(chosen) + b"\n/* edited by the benchmark */\n"
        tree = os.path.join(self.work, "edit-replacement")
        path = os.path.join(tree, chosen.filename)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        return chosen.filename, tree

    def velkarc_case(self, label, command, corpus, paths=()):
        return Case(label, "tool", [self.velkarc, *command, self.archive(corpus), *paths], external=True,
                    discard_output=True)

    def listing_group(self, corpus):
        return Group(f"list/{corpus}", corpus, "list", [
            self.velkarc_case("velkarc ls -lr", ["ls", "-l", "-r"], corpus),
            Case(STARTUP_LABEL, "tool", [self.velkarc, "--help"], external=True, discard_output=True),
            Case("Info-ZIP unzip -l", "peer", ["unzip", "-l", self.archive(corpus)], external=True,
                 discard_output=True)])

    def streaming_group(self, corpus):
        archive = self.archive(corpus)
        with zipfile.ZipFile(archive) as listed:
            part = listed.infolist()[0].filename
        return Group(f"stream/{corpus}", corpus, "stream", [
            self.velkarc_case("velkarc test", ["test"], corpus),
            self.velkarc_case("velkarc cat", ["cat"], corpus, [part]),
            Case("Info-ZIP unzip -tqq", "peer", ["unzip", "-tqq", archive], external=True, discard_output=True),
            Case("Info-ZIP unzip -p", "peer", ["unzip", "-p", archive], external=True, discard_output=True)])

    def groups(self):
        c1 = "usr-include"
        info_zip = "usr-include-infozip"
        groups = [
            self.open_group(c1, [self.info_unzip(c1)], scaling=True),
            Group(f"open-buffer/{c1}", c1, "open-buffer", self.ours_cases("open-buffer", c1) + [
                self.python_peer("read-buffer", c1), self.libzip("read-buffer", c1)]),
            self.save_group(c1, tools=(self.seven_zip, self.info_zip), scaling=True),
            Group(f"save-unchanged-file/{c1}", c1, "save-unchanged-file", [
                self.ours("save-unchanged-file", c1, threads, self.output(f"{c1}-unchanged-{threads or 'default'}"))
                for threads in (1, None)]),
            Group(f"save-unchanged-memory/{c1}", c1, "save-unchanged-memory",
                  self.ours_cases("save-unchanged-memory", c1)),
            Group(f"open-file/{info_zip}", info_zip, "open-file", self.ours_cases("open-file", info_zip)),
            self.edit_group(info_zip),
            self.listing_group(info_zip),
            self.listing_group("one-part"),
            self.streaming_group("one-part"),
            self.add_small_group("one-part"),
            Group(f"save-memory/{c1}", c1, "save-memory", self.ours_cases("save-memory", c1) + [
                self.python_peer("write-memory", c1)], note=SAVE_MEMORY_NOTE),
            self.lookup_all_group(c1),
            Group(f"copy-tree/{c1}", c1, "copy-tree", [self.ours("copy-tree", c1, None)]),
            self.open_group("incompressible"),
            self.save_group("incompressible", tools=(self.seven_zip,)),
        ]
        for corpus in ("flat-large", "flat-small", "nested-large", "nested-small"):
            groups.append(self.open_group(corpus))
        # The memory of a node: many empty entries, and few entries whose
        # names make long chains of folders.
        for corpus in ("empty-entries", "deep-names"):
            groups.append(self.open_group(corpus, with_libzip=False))
        for corpus in ("flat-large", "nested-large"):
            groups.append(self.save_group(corpus))
            groups.append(self.lookup_all_group(corpus))
        lookups = []
        for corpus in ("flat-tiny", "flat-large"):
            case = self.ours("lookup-single", corpus, None, extra=["flat"])
            case.label = f"VelkArchive, folder of {self.corpora[corpus]['files']:,} parts"
            lookups.append(case)
        groups.append(Group("lookup-single", "flat-large", "lookup-single", lookups))
        small = "small-six"
        groups.append(Group(f"open-buffer-loop/{small}", small, "open-buffer-loop",
                            self.ours_cases("open-buffer-loop", small) + [self.python_peer("read-buffer-loop", small)]))
        groups.append(Group(f"save-memory-loop/{small}", small, "save-memory-loop",
                            self.ours_cases("save-memory-loop", small) + [self.python_peer("write-memory-loop", small)]))
        big_open = self.open_group("big", with_libzip=False)
        big_open.note = BIG_OPEN_NOTE
        groups.append(big_open)
        big_save = Group("save-file/big", "big", "save-file", [self.ours("save-file", "big", None, self.output("big-velk"))],
                         note=BIG_SAVE_NOTE)
        groups.append(big_save)
        return groups


class Runner:
    def __init__(self, timeout):
        self.timeout = timeout

    def run(self, case):
        remove(case.output)
        if case.fresh_copy:
            shutil.copyfile(case.fresh_copy, case.output)
        env = dict(os.environ)
        env.pop("VELKARCHIVE_THREADS", None)
        if case.threads is not None:
            env["VELKARCHIVE_THREADS"] = str(case.threads)
        try:
            if case.external:
                result = self.run_external(case, env)
            else:
                result = self.run_program(case, env)
            if "error" not in result and case.output and os.path.exists(case.output):
                result.update(describe_archive(case.output))
        finally:
            remove(case.output)
        return result

    def run_program(self, case, env):
        code, out, err, _ = self.spawn(case.command, env, case.cwd)
        if code is None:
            return {"error": f"timeout after {self.timeout:.0f} s", "timeout": True}
        lines = [line for line in out.splitlines() if line.startswith("{")]
        if not lines:
            return {"error": f"exit {code}: {err.strip()[-300:]}"}
        result = json.loads(lines[-1])
        if code != 0 and "error" not in result:
            result["error"] = f"exit {code}"
        return result

    def run_external(self, case, env):
        with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
            command = ["/usr/bin/time", "-v", "-o", report.name, *case.command]
            code, _, err, seconds = self.spawn(command, env, case.cwd, case.discard_output)
            if code is None:
                return {"error": f"timeout after {self.timeout:.0f} s", "timeout": True}
            if code != 0:
                return {"error": f"exit {code}: {err.strip()[-300:]}"}
            match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read())
        return {"seconds": seconds, "peak_kib": int(match.group(1)) if match else 0, "whole_process": True}

    def spawn(self, command, env, cwd, discard_output=False):
        """(exit code or None on timeout, stdout, stderr, wall seconds)."""
        start = time.perf_counter()
        stdout = subprocess.DEVNULL if discard_output else subprocess.PIPE
        process = subprocess.Popen(command, env=env, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                                   text=True, start_new_session=True)
        try:
            out, err = process.communicate(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            return None, "", "", self.timeout
        return process.returncode, out or "", err, time.perf_counter() - start


def remove(path):
    if path and os.path.exists(path):
        os.remove(path)


def deflated_bytes(path):
    """The compressed size of an archive's deflated entries."""
    with zipfile.ZipFile(path) as archive:
        return sum(i.compress_size for i in archive.infolist() if i.compress_type == zipfile.ZIP_DEFLATED)


def describe_archive(path):
    """Size of an archive written by a case, and of the entry data in it."""
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
    return {
        "out_bytes": os.path.getsize(path),
        "data_bytes": sum(i.compress_size for i in infos),
        "largest_compressed": max((i.compress_size for i in infos), default=0),
        "out_entries": len(infos),
    }


def run_group(group, default_timeout, rounds, log):
    runner = Runner(group.timeout or default_timeout)
    runs = {index: [] for index in range(len(group.cases))}
    stopped = set()
    for round_index in range(rounds):
        order = list(range(len(group.cases)))
        shift = round_index % len(order)
        for index in order[shift:] + order[:shift]:
            if index in stopped:
                continue
            result = runner.run(group.cases[index])
            runs[index].append(result)
            if "error" in result:
                stopped.add(index)
                log(f"  {group.cases[index].label}: {result['error']}")
    return {
        "key": group.key, "corpus": group.corpus, "operation": group.operation, "note": group.note,
        "timeout": runner.timeout, "cases": [{"label": case.label, "kind": case.kind, "threads": case.threads, "runs": runs[index]}
                  for index, case in enumerate(group.cases)],
    }


def warm_page_cache(paths):
    """Reads the corpora once, so that no case pays for the first disk read."""
    for top in paths:
        if top is None:
            continue
        files = [top] if os.path.isfile(top) else [os.path.join(p, n) for p, _, names in os.walk(top) for n in names]
        for name in files:
            with open(name, "rb") as f:
                while f.read(1 << 24):
                    pass


def command_output(command):
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.SubprocessError):
        return ""


def cpu_ranges(cpus):
    """0,1,2,5 -> "0-2,5"."""
    ranges = []
    for cpu in cpus:
        if ranges and ranges[-1][1] == cpu - 1:
            ranges[-1][1] = cpu
        else:
            ranges.append([cpu, cpu])
    return ",".join(f"{a}-{b}" if a != b else f"{a}" for a, b in ranges)


def machine_facts(python):
    cpu = re.search(r"Model name:\s*(.+)", command_output(["lscpu"]))
    memory = re.search(r"MemTotal:\s*(\d+)", open("/proc/meminfo").read())
    seven = re.search(r"7-Zip[^\n:]*?(\d+\.\d+)", command_output(["7z"]))
    p7zip = re.search(r"p7zip Version (\S+)", command_output(["7z"]))
    info_zip = re.search(r"This is Zip (\S+)", command_output(["zip", "-v"]))
    info_unzip = re.search(r"UnZip (\S+)", command_output(["unzip", "-v"]))
    python_version = command_output([python, "-c", "import sys, zlib; print(sys.version.split()[0], zlib.ZLIB_RUNTIME_VERSION)"]).split()
    affinity = sorted(os.sched_getaffinity(0))
    return {
        "cores": os.cpu_count(),
        "pinned": cpu_ranges(affinity) if len(affinity) < os.cpu_count() else "",
        "cpu": cpu.group(1).strip() if cpu else platform.processor(),
        "memory_gib": round(int(memory.group(1)) / (1 << 20), 1) if memory else 0,
        "kernel": platform.release(),
        "compiler": command_output(["c++", "--version"]).splitlines()[0] if command_output(["c++", "--version"]) else "",
        "python": python_version[0] if python_version else "",
        "zlib": python_version[1] if len(python_version) > 1 else "",
        "libzip": command_output(["pkg-config", "--modversion", "libzip"]).strip(),
        "libdeflate": command_output(["pkg-config", "--modversion", "libdeflate"]).strip(),
        "7z": " / ".join(filter(None, [seven and "7-Zip " + seven.group(1), p7zip and "p7zip " + p7zip.group(1)])),
        "zip": info_zip.group(1) if info_zip else "",
        "unzip": info_unzip.group(1) if info_unzip else "",
        "commit": command_output(["git", "-C", HERE, "rev-parse", "--short", "HEAD"]).strip(),
        "worktree_changed": bool(command_output(["git", "-C", HERE, "status", "--porcelain"]).strip()),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="folder of velk_bench, libzip_bench, deflate_floor_bench")
    parser.add_argument("--velkarc", required=True, help="the velkarc tool")
    parser.add_argument("--corpora", required=True, help="folder with the corpora and their manifest.json")
    parser.add_argument("--work", required=True, help="scratch folder for written archives")
    parser.add_argument("--out", required=True, help="JSON file for the results")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--only", help="run only the groups whose key contains this text")
    parser.add_argument("--quick", action="store_true", help="recorded in the results: smaller corpora")
    args = parser.parse_args()

    args.bin, args.velkarc, args.corpora, args.work = (os.path.abspath(p) for p in
                                                       (args.bin, args.velkarc, args.corpora, args.work))
    with open(os.path.join(args.corpora, "manifest.json")) as f:
        corpora = json.load(f)
    for facts in corpora.values():
        facts["archive"] = os.path.join(args.corpora, facts["archive"])
        facts["tree"] = facts["tree"] and os.path.join(args.corpora, facts["tree"])
        facts["deflated_bytes"] = deflated_bytes(facts["archive"])
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    def log(message):
        print(message, file=sys.stderr, flush=True)

    planner = Planner(args.bin, args.velkarc, corpora, args.work, python, os.cpu_count())
    groups = [g for g in planner.groups() if not args.only or args.only in g.key]
    warm_page_cache([path for facts in corpora.values() for path in (facts["archive"], facts["tree"])])
    started = time.time()
    results = []
    for group in groups:
        log(f"bench: {group.key} ({len(group.cases)} cases x {args.runs} runs)")
        group_start = time.time()
        results.append(run_group(group, args.timeout, args.runs, log))
        results[-1]["wall_seconds"] = time.time() - group_start
    shutil.rmtree(args.work, ignore_errors=True)
    with open(args.out, "w") as f:
        json.dump({"machine": machine_facts(python), "corpora": corpora, "runs": args.runs, "quick": args.quick,
                   "timeout": args.timeout, "wall_seconds": time.time() - started, "groups": results}, f, indent=1)


if __name__ == "__main__":
    main()
