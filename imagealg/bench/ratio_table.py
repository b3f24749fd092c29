#!/usr/bin/env python3
"""Runs brixImage_bench and prints the Markdown table of brix / plain time ratios.

Usage: ratio_table.py <path to brixImage_bench> [extra benchmark flags...]
Each side's time is the fastest of its repetitions (on a shared machine the
fastest run is the one least disturbed by other work).
"""
import json
import subprocess
import sys


def main():
    bench = sys.argv[1]
    flags = sys.argv[2:] or ['--benchmark_min_time=0.05', '--benchmark_repetitions=5',
                             '--benchmark_enable_random_interleaving=true']
    out = subprocess.run([bench, '--benchmark_format=json'] + flags,
                         check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    fastest = {}
    for b in data['benchmarks']:
        if b.get('run_type') == 'aggregate':
            continue
        name = b['run_name'].rsplit('/', 1)[0]  # drop the image argument
        fastest[name] = min(fastest.get(name, float('inf')), b['real_time'])  # microseconds
    rows = {}
    order = []
    for b in data['benchmarks']:  # registration order, not run order
        name = b['run_name'].rsplit('/', 1)[0]
        if name not in order:
            order.append(name)
    for name in sorted(fastest, key=lambda n: (order.index(n) if n in order else 0)):
        op, image, side = name.split('/')
        rows.setdefault((op, image), {})[side] = fastest[name]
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
