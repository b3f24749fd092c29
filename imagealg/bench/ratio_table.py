#!/usr/bin/env python3
"""Runs brixImage_bench and prints the Markdown table of brix / plain time ratios.

Usage: ratio_table.py <path to brixImage_bench> [extra benchmark flags...]
The ratio uses the median of the repetitions of each side.
"""
import json
import subprocess
import sys


def main():
    bench = sys.argv[1]
    flags = sys.argv[2:] or ['--benchmark_min_time=0.05', '--benchmark_repetitions=3']
    out = subprocess.run([bench, '--benchmark_format=json', '--benchmark_report_aggregates_only=true'] + flags,
                         check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    median = {}
    for b in data['benchmarks']:
        if b.get('aggregate_name', 'median') != 'median':
            continue
        name = b['run_name'].rsplit('/', 1)[0]  # drop the image argument
        median[name] = b['real_time']  # microseconds
    rows = {}
    for name, t in median.items():
        op, image, side = name.split('/')
        rows.setdefault((op, image), {})[side] = t
    print('threads: %s' % data['context'].get('opencv_threads', '?'))
    print()
    print('| function | image | brixImage (us) | plain OpenCV (us) | ratio |')
    print('|---|---|---:|---:|---:|')
    for (op, image), sides in rows.items():
        if 'brix' in sides and 'plain' in sides:
            print('| %s | %s | %.0f | %.0f | %.2f |' % (op, image, sides['brix'], sides['plain'],
                                                       sides['brix'] / sides['plain']))


if __name__ == '__main__':
    main()
