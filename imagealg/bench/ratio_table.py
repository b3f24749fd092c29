#!/usr/bin/env python3
"""Runs brixImage_bench and prints the Markdown table of brix / plain time ratios.

Usage: ratio_table.py <path to brixImage_bench> [extra benchmark flags...]
Each benchmark runs the library function and its plain OpenCV counterpart in
alternation and reports the median time of each side (counters brix_us,
plain_us) and their ratio. With repetitions (the default runs 5), the table shows
the median over the repetitions and the lowest and highest ratio seen, so a row
whose ratio moves from run to run shows it. Rows named "_vs_" (a faster
formulation that gives different values) get a table of their own. Pairs whose outputs must be identical
and are not are listed as failures.
"""
import json
import statistics
import subprocess
import sys


def main():
    bench = sys.argv[1]
    flags = sys.argv[2:] or ['--benchmark_min_time=0.3', '--benchmark_repetitions=5']
    out = subprocess.run([bench, '--benchmark_format=json'] + flags,
                         check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    runs = {}
    failed = []
    for b in data['benchmarks']:
        if b.get('run_type', 'iteration') != 'iteration':
            continue
        if b.get('error_occurred'):
            if b['run_name'] not in failed:
                failed.append(b['run_name'])
            continue
        runs.setdefault(b['run_name'], []).append(b)
    print('OpenCV threads: %s' % data['context'].get('opencv_threads', '?'))
    # Rows named "_vs_" time a faster formulation that gives different values:
    # a table of their own, not held against the target.
    for title, informational in (('Library function against its plain counterpart', False),
                                 ('Other formulations with different results (information only)', True)):
        print()
        print('%s:' % title)
        print()
        print('| function | image | brixImage (us) | plain OpenCV (us) | ratio | ratio range |')
        print('|---|---|---:|---:|---:|---:|')
        for name, reps in runs.items():
            op, image = name.split('/')[:2]
            if ('_vs_' in op) != informational:
                continue
            ratios = [r['ratio'] for r in reps]
            print('| %s | %s | %.0f | %.0f | %.2f | %.2f–%.2f |' % (
                op, image, statistics.median(r['brix_us'] for r in reps),
                statistics.median(r['plain_us'] for r in reps), statistics.median(ratios),
                min(ratios), max(ratios)))
    for name in failed:
        print('FAILED: %s' % name, file=sys.stderr)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
