#!/usr/bin/env python3
"""Prints the Markdown table of chain / plain time ratios from processing_bench JSON runs.

Usage: ratio_table.py run1.json [run2.json ...]
A run is `processing_bench --benchmark_format=json` output, with or without
--benchmark_repetitions; each benchmark reports the median time of each side (counters
chain_us, plain_us) and their ratio. A run's figures for a pair are the medians over its
repetitions (the lowest and highest ratio follow in brackets when there are several). With
several runs the table shows every run side by side. A pair whose output check failed stops
the script with an error.
"""
import json
import statistics
import sys


def main():
    runs = [json.load(open(path)) for path in sys.argv[1:]]
    rows = {}
    failed = []
    for n, run in enumerate(runs):
        for b in run['benchmarks']:
            if b.get('run_type', 'iteration') != 'iteration':
                continue
            if b.get('error_occurred'):
                failed.append('%s (run %d): %s' % (b['run_name'], n + 1, b.get('error_message', '')))
                continue
            rows.setdefault(b['run_name'], [[] for _ in runs])[n].append(b)
    if failed:
        sys.exit('output check failed:\n' + '\n'.join(failed))
    head = ' | '.join('run %d: chain (ms) | plain (ms) | ratio' % (n + 1) for n in range(len(runs)))
    print('| pair | image | %s |' % head)
    print('|---|---|' + '---:|---:|---:|' * len(runs))
    for name, cells in rows.items():
        pair, image = name.rsplit('/', 1)
        parts = []
        for reps in cells:
            if not reps:
                parts.append('–|–|–')
                continue
            ratios = [b['ratio'] for b in reps]
            ratio = '%.2f' % statistics.median(ratios)
            if len(reps) > 1:
                ratio += ' (%.2f–%.2f)' % (min(ratios), max(ratios))
            parts.append('%.2f | %.2f | %s' % (statistics.median(b['chain_us'] for b in reps) / 1000,
                                               statistics.median(b['plain_us'] for b in reps) / 1000, ratio))
        print('| %s | %s | %s |' % (pair, image, ' | '.join(parts)))


if __name__ == '__main__':
    main()
