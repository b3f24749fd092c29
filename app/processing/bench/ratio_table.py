#!/usr/bin/env python3
"""Prints the Markdown table of chain / plain time ratios from processing_bench JSON runs.

Usage: ratio_table.py run1.json [run2.json ...]
A run is `processing_bench --benchmark_format=json` output; each benchmark reports the median
time of each side (counters chain_us, plain_us) and their ratio. With several runs the table
shows every run's ratio side by side.
"""
import json
import sys


def main():
    runs = [json.load(open(path)) for path in sys.argv[1:]]
    rows = {}
    for n, run in enumerate(runs):
        for b in run['benchmarks']:
            rows.setdefault(b['run_name'], [None] * len(runs))[n] = b
    head = ' | '.join('run %d: chain (ms) | plain (ms) | ratio' % (n + 1) for n in range(len(runs)))
    print('| pair | image | %s |' % head)
    print('|---|---|' + '---:|---:|---:|' * len(runs))
    for name, cells in rows.items():
        pair, image = name.rsplit('/', 1)
        parts = []
        for b in cells:
            parts.append('–|–|–' if b is None else
                         '%.2f | %.2f | %.2f' % (b['chain_us'] / 1000, b['plain_us'] / 1000, b['ratio']))
        print('| %s | %s | %s |' % (pair, image, ' | '.join(parts)))


if __name__ == '__main__':
    main()
