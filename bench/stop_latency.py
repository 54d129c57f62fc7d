#!/usr/bin/env python3
"""Measures how soon velkarc stops after Ctrl-C inside one large part, and
how long `velkarc create` takes to deflate that part.

Makes a text file of SIZE MiB (deflating about four to one) and an archive
of it, then for cat, test, extract and a save (mkdir) starts velkarc, sends
SIGINT once it is well inside the part (for cat once 1 MiB came out, else
once it has read 16 MiB; create, which deflates the part, after 2 s) and prints the time from the signal to its exit,
its exit status and whether anything was left beside the archive.

    stop_latency.py --velkarc PATH --work DIR [--size MIB] [--runs N] [--create-runs N]
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import time


def make_content(path, mebibytes):
    rng = random.Random(5)
    words = [b'alpha', b'beta', b'gamma', b'delta', b'archive', b'part', b'folder', b'stream']
    block = bytearray()
    while len(block) < (1 << 20):
        block += b' '.join(rng.choice(words) + b'%d' % rng.randrange(1000) for _ in range(8)) + b'\n'
    block = bytes(block[:1 << 20])
    with open(path, 'wb') as out:
        for _ in range(mebibytes):
            out.write(block)


def read_so_far(pid):
    try:
        with open('/proc/%d/io' % pid) as io:
            return next(int(line.split()[1]) for line in io if line.startswith('rchar:'))
    except (OSError, StopIteration):
        return 0


def interrupted(velkarc, args):
    child = subprocess.Popen([velkarc] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if args[0] == 'cat':
        child.stdout.read(1 << 20)
    elif args[0] == 'create':
        # It reads the whole file first, then deflates it.
        time.sleep(2)
    else:
        while child.poll() is None and read_so_far(child.pid) < (16 << 20):
            time.sleep(0.0005)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    # Drained on, so that a cat that goes on writing is not held back.
    while child.stdout.read(1 << 20):
        pass
    status = child.wait()
    return time.monotonic() - sent, status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--velkarc', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--size', type=int, default=1024)
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--create-runs', type=int, default=3, help='timed creates per thread count (0: none)')
    options = parser.parse_args()
    os.makedirs(options.work, exist_ok=True)
    content = os.path.join(options.work, 'big.txt')
    archive = os.path.join(options.work, 'big.zip')
    if not os.path.exists(content) or os.path.getsize(content) != options.size << 20:
        make_content(content, options.size)

    if not os.path.exists(archive):
        subprocess.run([options.velkarc, '-q', 'create', archive, content], check=True)
    for threads in ('1', '') if options.create_runs else ():
        env = dict(os.environ)
        env.pop('VELKARCHIVE_THREADS', None)
        if threads:
            env['VELKARCHIVE_THREADS'] = threads
        times = []
        for _ in range(options.create_runs):
            if os.path.exists(archive):
                os.remove(archive)
            start = time.monotonic()
            subprocess.run([options.velkarc, '-q', 'create', archive, content], check=True, env=env)
            times.append(time.monotonic() - start)
        print('create, %s threads: median %.2f s of %s' % (threads or 'default', statistics.median(times),
                                                         ', '.join('%.2f' % t for t in times)))

    directory = os.path.join(options.work, 'out')
    for name, args in (('cat', ['cat', archive, 'big.txt']), ('test', ['test', archive]),
                       ('extract', ['extract', archive, directory]), ('save (mkdir)', ['mkdir', archive, 'new']),
                       ('create (deflating)', ['create', os.path.join(options.work, 'new.zip'), content])):
        results = []
        for _ in range(options.runs):
            shutil.rmtree(directory, ignore_errors=True)
            os.makedirs(directory)
            results.append(interrupted(options.velkarc, args))
        left = sorted(set(os.listdir(options.work)) - {'big.txt', 'big.zip', 'out'}) + os.listdir(directory)
        print('%s: stopped after %s s, exit status %s, left behind: %s' % (
            name, ', '.join('%.3f' % t for t, _ in results), sorted({s for _, s in results}), left or 'nothing'))


if __name__ == '__main__':
    main()
