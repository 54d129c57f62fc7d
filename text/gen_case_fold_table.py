#!/usr/bin/env python3
# Writes CaseFoldTable.cpp, the simple case folding table of Velk::OS::wcsicmp,
# to standard output from Python's Unicode character database:
#
#   python3 text/gen_case_fold_table.py > text/CaseFoldTable.cpp
#
# Simple case folding (CaseFolding.txt statuses C and S) is derived from the
# one-character case mappings: a character folds to its lower-case letter;
# a lower-case variant that has an upper-case letter (long s, final sigma,
# the micro sign, ...) folds to that letter's lower case; Cherokee folds to
# its upper-case letters; the Turkish dotless i and characters whose
# lower case is more than one character fold to themselves.
import sys
import unicodedata

def simple_fold(c):
    ch = chr(c)
    # Cherokee folds to its original (upper-case) letters.
    if 0xAB70 <= c <= 0xABBF or 0x13F8 <= c <= 0x13FD:
        return ord(ch.upper())
    if 0x13A0 <= c <= 0x13F5:
        return c
    low = ch.lower()
    if len(low) != 1:
        return c
    if ord(low) != c:
        return ord(low)
    # A lower-case variant (long s, final sigma, micro sign, ...) folds with
    # its upper-case letter; the Turkish dotless i stays its own letter.
    up = ch.upper()
    if c != 0x131 and len(up) == 1 and up != ch:
        ul = up.lower()
        if len(ul) == 1 and ord(ul) != c:
            return ord(ul)
    return c

pairs = []
for c in range(0x110000):
    if 0xD800 <= c < 0xE000:
        continue
    f = simple_fold(c)
    if f != c:
        pairs.append((c, f))
if len(sys.argv) > 1 and sys.argv[1] == "--pairs":
    # The mapping itself, one "code point, fold" line each, for checking
    # against another source of the case folding data.
    for c, f in pairs:
        print("%X %04X" % (c, f))
    sys.exit()

fold = dict(pairs)

def runs_from(pairs):
    runs = []
    i = 0
    n = len(pairs)
    while i < n:
        c, f = pairs[i]
        d = f - c
        # stride 1
        j = i + 1
        while j < n and pairs[j][0] == pairs[j - 1][0] + 1 and pairs[j][1] - pairs[j][0] == d:
            j += 1
        len1 = j - i
        # stride 2: every other code point, the ones between fold to themselves
        k = i + 1
        last = c
        while k < n and pairs[k][0] == last + 2 and pairs[k][1] - pairs[k][0] == d and (last + 1) not in fold:
            last = pairs[k][0]
            k += 1
        len2 = k - i
        if len2 > len1:
            runs.append((c, len2, 2, d))
            i = k
        else:
            runs.append((c, len1, 1, d))
            i = j
    return runs

runs = runs_from(pairs)

# Check the runs against the mapping for every code point.
def lookup(c):
    lo, hi = 0, len(runs)
    while lo < hi:
        mid = (lo + hi) // 2
        if runs[mid][0] <= c:
            lo = mid + 1
        else:
            hi = mid
    if lo == 0:
        return c
    first, count, stride, delta = runs[lo - 1]
    off = c - first
    if off < count * stride and off % stride == 0:
        return c + delta
    return c

for c in range(0x110000):
    assert lookup(c) == fold.get(c, c), hex(c)
assert max(r[1] for r in runs) < 65536

out = []
out.append("// Generated from the Unicode %s character database by" % unicodedata.unidata_version)
out.append("// gen_case_fold_table.py: do not edit by hand.")
out.append("//")
out.append("// Simple case folding (statuses C and S): each run maps `count` code points,")
out.append("// starting at `first` and `stride` apart, to themselves plus `delta`.")
out.append("// Code points outside every run fold to themselves.")
out.append('#include "text/CaseFoldTable.h"')
out.append("")
out.append("namespace Velk::OS::detail {")
out.append("")
out.append("const CaseFoldRun kCaseFoldRuns[] = {")
for first, count, stride, delta in runs:
    out.append("    {0x%05X, %d, %d, %d}," % (first, count, stride, delta))
out.append("};")
out.append("")
out.append("const std::size_t kCaseFoldRunCount = sizeof(kCaseFoldRuns) / sizeof(kCaseFoldRuns[0]);")
out.append("")
out.append("} // namespace Velk::OS::detail")
print("\n".join(out))
print(len(runs), "runs", file=sys.stderr)
