#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How long the monitor summary (GET /qv/v1/zeb/hwm) takes besides its network figure.

The network figure comes from bwm-ng sampling the interfaces for one second, so every summary takes at
least that long. This starts rzeb (without authentication) on a simulated board in a temporary root with
a PATH whose first folder holds a bwm-ng that answers at once, times sequential summaries, and prints the
figures: what is left is the processor, memory and disk figures and every sensor reading. With --real it
times a few summaries with the system's own bwm-ng as well. Not part of the test run.

    python3 bench/hwm_summary.py [--build build] [--board ZB-EC005A] [--requests 200] [--real 3]
"""
import argparse
import os
import shutil
import socket
import statistics
import sys
import tempfile
import time

from rzeb_process import free_port, start_rzeb

FAKE_BWM_NG = """#!/bin/sh
# Stands in for bwm-ng: the plain output's total line, at once.
echo "          total:         1234.56  B/s         2345.67  B/s         3580.23  B/s"
"""


def start_server(build, root, port, board, path):
    """rzeb without authentication, with no firmware store, finding its tools on path."""
    return start_rzeb(build, root, port, mode="-x", board=board, fw_status="", env={"PATH": path})


def timed_summary(port):
    """Seconds for one whole summary answer; exits when it is not a 200."""
    start = time.monotonic()
    answer = b""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as c:
        c.sendall(b"GET /qv/v1/zeb/hwm HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n")
        while True:
            chunk = c.recv(65536)
            if not chunk:
                break
            answer += chunk
    elapsed = time.monotonic() - start
    if not answer.startswith(b"HTTP/1.1 200"):
        sys.exit("the summary did not answer 200:\n" + answer.decode(errors="replace"))
    return elapsed, answer.split(b"\r\n\r\n", 1)[1].decode()


def report(title, times):
    times = sorted(times)
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
    print(f"{title}: {len(times)} summaries, median {statistics.median(times) * 1000:.2f} ms, "
          f"p99 {p99 * 1000:.2f} ms, max {times[-1] * 1000:.2f} ms")


def run(build, board, path, requests, title):
    root = tempfile.mkdtemp(prefix="rzeb-hwm-bench-")
    port = free_port()
    server = start_server(build, root, port, board, path)
    try:
        _, body = timed_summary(port)  # the first one warms up the board and the page cache
        print("body:", body)
        report(title, [timed_summary(port)[0] for _ in range(requests)])
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--board", default="ZB-EC005A")
    parser.add_argument("--requests", type=int, default=200)
    parser.add_argument("--real", type=int, default=0, help="summaries with the system's bwm-ng too")
    args = parser.parse_args()

    tools = tempfile.mkdtemp(prefix="rzeb-hwm-tools-")
    try:
        fake = os.path.join(tools, "bwm-ng")
        with open(fake, "w") as f:
            f.write(FAKE_BWM_NG)
        os.chmod(fake, 0o755)
        system_path = os.environ.get("PATH", "/usr/bin:/bin")
        run(args.build, args.board, tools + os.pathsep + system_path, args.requests,
            "without the network sample")
        if args.real > 0:
            if shutil.which("bwm-ng") is None:
                sys.exit("bwm-ng is not installed (scripts/deps.sh installs it)")
            run(args.build, args.board, system_path, args.real, "with the system's bwm-ng")
    finally:
        shutil.rmtree(tools, ignore_errors=True)


if __name__ == "__main__":
    main()
