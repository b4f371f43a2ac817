#!/usr/bin/env python3
"""Runs the benchmark binary with repetitions and prints, per benchmark, the
best and the median of its realtime factor and items per second. The machine
is shared and noisy: the best of many short runs shows what the code can do,
the median what a busy machine gives."""
import json
import statistics
import subprocess
import sys

binary = sys.argv[1]
extra = sys.argv[2:]
cmd = ["taskset", "-c", "0", binary, "--benchmark_format=json", "--benchmark_repetitions=15",
       "--benchmark_min_time=0.2"] + extra
runs = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)["benchmarks"]
by_name = {}
for run in runs:
    if run.get("run_type") != "iteration" or "error_occurred" in run:
        continue
    by_name.setdefault(run["run_name"], []).append(run)
print(f"{'benchmark':40} {'best x realtime':>16} {'median x realtime':>18} {'best frames/s':>14}")
for name, rs in by_name.items():
    rt = [r["realtime"] for r in rs]
    ips = [r["items_per_second"] for r in rs]
    print(f"{name:40} {max(rt):16.1f} {statistics.median(rt):18.1f} {max(ips) / 1e6:12.2f} M")
