#!/usr/bin/env python3
"""Runs exposuretool_bench and prints the Markdown ratio table of the two per-image loops.

Usage: ratio_table.py <path to exposuretool_bench> [extra benchmark flags...]
Pin it to one core (taskset -c N).
"""
import json
import subprocess
import sys

PAIRS = [('window-level bitmap', 'BM_WindowLevelBitmap', 'BM_CvConvertTo', 'convertTo with scale and offset'),
         ('image check', 'BM_ImageCheck', 'BM_CvInRangeCount', 'inRange + countNonZero')]


def main():
    flags = sys.argv[2:] or ['--benchmark_min_time=1']
    out = subprocess.run([sys.argv[1], '--benchmark_format=json'] + flags,
                         check=True, capture_output=True, text=True).stdout
    cpu = {b['name']: b['cpu_time'] for b in json.loads(out)['benchmarks']}
    print('| loop (3072 x 8704, 16 bit) | ours ms | OpenCV | OpenCV ms | ratio |')
    print('|---|---:|---|---:|---:|')
    for label, ours, theirs, what in PAIRS:
        print('| %s | %.2f | %s | %.2f | %.2f |' % (label, cpu[ours], what, cpu[theirs], cpu[ours] / cpu[theirs]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
