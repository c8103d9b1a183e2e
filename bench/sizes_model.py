#!/usr/bin/env python3
"""What `varlune-cli sizes` should write, worked out from `features` alone.

Reads features CSV on standard input; writes the sizes CSV for the bounds given
(default 40,70,100), by day or for the season, of the signal size or the trace's peak.
"""
import csv
import datetime
import sys


def main():
    args = sys.argv[1:]
    bounds = [40, 70, 100]
    season = False
    peak = False
    i = 0
    while i < len(args):
        if args[i] == "--bounds":
            bounds = [int(b) for b in args[i + 1].split(",")]
            i += 2
        elif args[i] == "--by":
            season = args[i + 1] == "season"
            i += 2
        elif args[i] == "--of":
            peak = args[i + 1] == "peak"
            i += 2
        else:
            sys.exit("sizes_model: unknown option " + args[i])

    def name(k):
        if k == len(bounds):
            return "%d+" % bounds[-1]
        return "%d-%d" % (0 if k == 0 else bounds[k - 1], bounds[k] - 1)

    cells = {}
    first = last = None
    rows = csv.reader(sys.stdin)
    header = next(rows)
    col = {n: k for k, n in enumerate(header)}
    for f in rows:
        day = datetime.date.fromisoformat(f[col["start"]][:10])
        first = day if first is None or day < first else first
        last = day if last is None or day > last else last
        size = f[col["peak_abs" if peak else "signal_size"]]
        if f[col["kind"]] != "Fish" or size == "":
            continue
        k = sum(1 for b in bounds if int(size) >= b)
        key = (None if season else day, int(f[col["channel"]]), k)
        up, down = cells.get(key, (0, 0))
        if f[col["direction"]] == "Down":
            down += 1
        else:
            up += 1
        cells[key] = (up, down)
    out = sys.stdout
    out.write("period,channel,class,up,down,net\n")
    if first is None:
        return
    days = [None] if season else [first + datetime.timedelta(d) for d in range((last - first).days + 1)]
    for day in days:
        for ch in range(1, 5):
            for k in range(len(bounds) + 1):
                up, down = cells.get((day, ch, k), (0, 0))
                period = "season" if season else day.isoformat()
                out.write("%s,%d,%s,%d,%d,%d\n" % (period, ch, name(k), up, down, up - down))


main()
