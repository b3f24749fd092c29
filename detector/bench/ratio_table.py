#!/usr/bin/env python3
"""Runs panel_reassembly_bench and prints the Markdown ratio table per product.

Usage: ratio_table.py <path to panel_reassembly_bench> [extra benchmark flags...]
Pin it to one core (taskset -c N); the loopback rows run the simulated panel, the
connection library and the receiver as threads of that one process.
"""
import json
import subprocess
import sys


def main():
    bench = sys.argv[1]
    flags = sys.argv[2:] or ['--benchmark_min_time=0.3']
    out = subprocess.run([bench, '--benchmark_format=json'] + flags,
                         check=True, capture_output=True, text=True).stdout
    rows = {}
    for b in json.loads(out)['benchmarks']:
        if b.get('error_occurred'):
            print('FAILED: %s' % b['name'], file=sys.stderr)
            continue
        kind, product = b['name'].split('/')[:2]
        rows.setdefault(product, {})[kind] = b
    print('| product | memcpy MB/s | memcpy into 12 slots MB/s | frame loop MB/s | frame loop / memcpy '
          '| frame loop / 12-slot memcpy | loopback frames/s | null receiver frames/s | loopback / null '
          '| copies per frame (loopback) |')
    print('|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|')
    for product, r in rows.items():
        mb = {k: v['bytes_per_second'] / 1e6 for k, v in r.items()}
        fps = {k: v['items_per_second'] for k, v in r.items()}
        print('| %s | %.0f | %.0f | %.0f | %.2f | %.2f | %.1f | %.1f | %.2f | %.3f |' % (
            product, mb['BM_Memcpy'], mb['BM_MemcpyTwelveSlots'], mb['BM_FrameLoop'],
            mb['BM_FrameLoop'] / mb['BM_Memcpy'], mb['BM_FrameLoop'] / mb['BM_MemcpyTwelveSlots'],
            fps['BM_Loopback'], fps['BM_LoopbackNullReceiver'],
            fps['BM_Loopback'] / fps['BM_LoopbackNullReceiver'],
            r['BM_Loopback']['copies_per_frame']))
    return 0


if __name__ == '__main__':
    sys.exit(main())
