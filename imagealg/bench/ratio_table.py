#!/usr/bin/env python3
"""Runs brixImage_bench and prints the Markdown table of brix / plain time ratios.

Usage: ratio_table.py <path to brixImage_bench> [extra benchmark flags...]
Each benchmark runs the library function and its plain OpenCV counterpart in
alternation and reports the median time of each side (counters brix_us,
plain_us) and their ratio.
"""
import json
import subprocess
import sys


def main():
    bench = sys.argv[1]
    flags = sys.argv[2:] or ['--benchmark_min_time=0.3']
    out = subprocess.run([bench, '--benchmark_format=json'] + flags,
                         check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    print('OpenCV threads: %s' % data['context'].get('opencv_threads', '?'))
    print()
    print('| function | image | brixImage (us) | plain OpenCV (us) | ratio |')
    print('|---|---|---:|---:|---:|')
    for b in data['benchmarks']:
        op, image = b['run_name'].split('/')[:2]
        print('| %s | %s | %.0f | %.0f | %.2f |' % (op, image, b['brix_us'], b['plain_us'], b['ratio']))


if __name__ == '__main__':
    main()
