#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""rzeb under floods from one address: a fresh request's latency from another address beside slow
keyless bodies and beside renewed unfinished heads, and read errors at thousands of kept-alive
connections.

Starts rzeb on a simulated board in a temporary root, then measures, each for --seconds:

1. the baseline: a fresh request (GET /qv/v1/scan/804173, a new connection each) alone;
2. beside --bodies (600) connections from 127.0.0.2 sending POST /qv/v1/zeb/api/login with
   Content-Length: 4000 at one byte a second each (a connection the server closes is opened again);
3. beside --heads (2,500) connections from 127.0.0.3 holding unfinished request heads, opened again
   whenever the server closes one;
4. wrk with --keep-alive (3,000) kept-alive connections on GET /qv/v1/zeb/gpio/1 (the server started
   with RZEB_CONNECTIONS_PER_ADDRESS above that, since wrk comes from one address): socket errors.

Goals, asserted (exit status 1) unless --no-assert: beside either flood, the median fresh request within
20 times the baseline median and none unanswered; 0 read errors at the kept-alive load. Needs wrk.
Not part of the test run.

    python3 bench/floods.py [--build build] [--seconds 10] [--bodies 600] [--heads 2500] [--keep-alive 3000]
"""
import argparse
import os
import resource
import shutil
import socket
import statistics
import sys
import tempfile
import threading
import time

from slow_clients import login, start_server, timed_request, wrk_load
from rzeb_process import free_port

LOGIN_HEAD = b"POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: bench\r\nContent-Length: 4000\r\n\r\n"
SCAN_HEAD = b"GET /qv/v1/scan/804173 HTTP/1.1\r\nHost: bench\r\n"


class Flood:
    """count connections from source, each opened with first and then sent drip every interval seconds;
    one the server closes is opened again."""

    def __init__(self, port, source, count, first, drip, interval):
        self.port, self.source, self.first, self.drip, self.interval = port, source, first, drip, interval
        self.stop = threading.Event()
        self.renewed = 0
        self.sockets = [self.open() for _ in range(count)]
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def open(self):
        try:
            s = socket.create_connection(("127.0.0.1", self.port), timeout=5, source_address=(self.source, 0))
            s.sendall(self.first)
            s.setblocking(False)
            return s
        except OSError:
            return None

    def run(self):
        while not self.stop.wait(self.interval):
            for i, s in enumerate(self.sockets):
                try:
                    if s is not None and self.drip:
                        s.send(self.drip)
                    # An answer (408, 503) or the close: the server let this one go.
                    gone = s is None or s.recv(65536) is not None
                except BlockingIOError:
                    gone = False
                except OSError:
                    gone = True
                if gone:
                    if s is not None:
                        s.close()
                    self.sockets[i] = self.open()
                    self.renewed += 1

    def close(self):
        self.stop.set()
        self.thread.join()
        for s in self.sockets:
            if s is not None:
                s.close()


def fresh_latencies(port, seconds):
    latencies, failures = [], 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        latency = timed_request(port)
        if latency is None:
            failures += 1
        else:
            latencies.append(latency * 1000)
        time.sleep(0.05)
    return latencies, failures


def report(name, latencies, failures, baseline=None):
    median = statistics.median(latencies) if latencies else float("inf")
    line = (f"{name}: {len(latencies)} answered, {failures} unanswered; median {median:.2f} ms, "
            f"max {max(latencies, default=float('inf')):.2f} ms")
    if baseline:
        line += f"; {median / baseline:.1f}x the baseline (goal < 20x)"
    print(line, flush=True)
    return median


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--bodies", type=int, default=600)
    parser.add_argument("--heads", type=int, default=2500)
    parser.add_argument("--keep-alive", type=int, default=3000)
    parser.add_argument("--no-assert", action="store_true")
    args = parser.parse_args()
    if shutil.which("wrk") is None:
        sys.exit("wrk is missing: apt-get install wrk")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    root = tempfile.mkdtemp(prefix="rzeb-bench-")
    port = free_port()
    os.environ["RZEB_CONNECTIONS_PER_ADDRESS"] = str(args.keep_alive + 1000)
    server = start_server(args.build, root, port)
    failures = []
    try:
        baseline = report("fresh request alone", *fresh_latencies(port, args.seconds))
        for name, source, count, first, drip, interval in (
                (f"beside {args.bodies} slow keyless bodies", "127.0.0.2", args.bodies, LOGIN_HEAD, b"x", 1.0),
                (f"beside {args.heads} renewed unfinished heads", "127.0.0.3", args.heads, SCAN_HEAD, b"", 5.0)):
            flood = Flood(port, source, count, first, drip, interval)
            latencies, unanswered = fresh_latencies(port, args.seconds)
            flood.close()
            median = report(name, latencies, unanswered, baseline)
            print(f"  (flood connections opened again: {flood.renewed})")
            if median >= 20 * baseline or unanswered:
                failures.append(f"{name}: median {median:.2f} ms, {unanswered} unanswered")
            time.sleep(2)
        key = login(port)
        figures = wrk_load(port, key, args.keep_alive, int(args.seconds))
        connect, read, write, timeout = figures["errors"]
        print(f"{args.keep_alive} kept-alive connections: {figures['rate']:.0f} requests/s; socket errors: "
              f"connect {connect}, read {read}, write {write}, timeout {timeout}; non-2xx {figures['non_2xx']}"
              " (goal: 0 read errors)")
        if read:
            failures.append(f"{args.keep_alive} kept-alive connections: {read} read errors")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)
    if failures and not args.no_assert:
        print("goals not met:\n  " + "\n  ".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
