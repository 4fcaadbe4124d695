"""Many files: vesk.dask.compress_files on a LocalCluster against a shell loop of vesk4, wall
time in one run, over generated record files (text lines of payments).

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_files.py [--files 20] [--mb 50]
        [--workers 2] [--keywords mode=adc] [--dir /tmp/vesk-dask-bench]

Both write containers of the same sizes (checked), and of the same bytes where the method
writes no time of compression (--keywords mode=cx8,nofinfo). The cluster's start is timed
apart and not counted.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import time

import vesk
from vesk.dask import compress_files


def line_pool(count=100000):
    rng = random.Random(0)
    words = ["PAYMENT", "TRANSFER", "SALARY", "RENT", "INVOICE", "REFUND", "FEE", "INTEREST"]
    return [(f"{rng.randrange(10**9):010d} {rng.choice(words):<10} DE{rng.randrange(10**20):020d} "
             f"{rng.randrange(10**7):>10}.{rng.randrange(100):02d} EUR {rng.randrange(20200101, 20261231)}\n")
            for _ in range(count)]


def generate(path, size, seed, pool):
    """Text lines drawn from the pool in an order of the seed, up to size bytes."""
    rng = random.Random(seed)
    per_line = sum(len(x) for x in pool[:1000]) / 1000
    with open(path, "w", encoding="ascii") as f:
        f.writelines(rng.choices(pool, k=int(size / per_line)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=20)
    parser.add_argument("--mb", type=float, default=50)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--keywords", default="mode=adc")
    parser.add_argument("--dir", default="/tmp/vesk-dask-bench")
    parser.add_argument("--vesk4", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "vesk4"))
    args = parser.parse_args()
    keywords = dict(k.split("=", 1) for k in args.keywords.split(",") if k)

    shutil.rmtree(args.dir, ignore_errors=True)
    inputs = os.path.join(args.dir, "in")
    os.makedirs(inputs)
    paths = []
    pool = line_pool()
    for n in range(args.files):
        path = os.path.join(inputs, f"file{n:03d}.txt")
        generate(path, int(args.mb * 1e6), n, pool)
        paths.append(path)
    total = sum(os.path.getsize(p) for p in paths)

    # The shell loop of the command line.
    cli_out = os.path.join(args.dir, "cli")
    os.makedirs(cli_out)
    loop = (f'for f in "{inputs}"/*.txt; do "{os.path.abspath(args.vesk4)}" '
            f'"compress,show=error,nopath,veskin=$f,veskfile={cli_out}/$(basename "$f").vsk,{args.keywords}" || exit 1; done')
    started = time.monotonic()
    subprocess.run(["sh", "-c", loop], check=True)
    cli_seconds = time.monotonic() - started

    from distributed import Client, LocalCluster

    started = time.monotonic()
    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        client.run(lambda: __import__("vesk"))
        cluster_seconds = time.monotonic() - started
        started = time.monotonic()
        table = compress_files(paths, os.path.join(args.dir, "dask"), client=client, show="error", nopath=True,
                               **keywords)
        dask_seconds = time.monotonic() - started
    failed = table[table.status != 0]
    if len(failed):
        print(failed, file=sys.stderr)
        return 1
    # adc and ndc containers carry their time of compression, and the file information the
    # input's times: the bytes are equal for other methods with nofinfo, the sizes always.
    pairs = [(row.output, os.path.join(cli_out, os.path.basename(row.output))) for row in table.itertuples()]
    same_size = all(os.path.getsize(a) == os.path.getsize(b) for a, b in pairs)
    same = all(open(a, "rb").read() == open(b, "rb").read() for a, b in pairs)
    print(f"{args.files} files, {total / 1e6:.1f} MB in, {table.bytes_out.sum() / 1e6:.1f} MB out, "
          f"keywords {args.keywords}, {os.cpu_count()} cores")
    print(f"shell loop of vesk4:             {cli_seconds:8.2f} s  {total / 1e6 / cli_seconds:7.1f} MB/s")
    print(f"compress_files, {args.workers} workers:     {dask_seconds:8.2f} s  {total / 1e6 / dask_seconds:7.1f} MB/s"
          f"  (cluster start {cluster_seconds:.2f} s, not counted)")
    print(f"speed-up: {cli_seconds / dask_seconds:.2f}; container sizes equal: {same_size}; bytes equal: {same}")
    shutil.rmtree(args.dir, ignore_errors=True)
    return 0 if same_size else 1


if __name__ == "__main__":
    sys.exit(main())
