#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How long a client waits for rzeb while others hold connections without finishing a request.

Starts rzeb on a simulated board in a temporary root, opens idle connections (connected, nothing sent)
and slow ones (a request head that gains one byte a second), then times fresh requests from another
client for a while and prints the latency figures. Not part of the test run.

    python3 bench/slow_clients.py [--build build] [--idle 50] [--slow 50] [--seconds 20]
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(build, root, port):
    for folder in ("config", "doc", "fw", "logs"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    open(os.path.join(root, "config", "user.csv"), "w").close()
    open(os.path.join(root, "fw", "fw.cfg"), "w").close()
    with open(os.path.join(root, "doc", "index.html"), "w") as f:
        f.write("<html></html>")
    env = dict(os.environ, RZEB_ROOT=root, ZEBAPI_SIM="ZB-EC005A", ZEBAPI_LOCK_DIR=root,
               RZEB_LISTEN="127.0.0.1", RZEB_POWER_SIMULATE="1")
    server = subprocess.Popen([os.path.join(build, "RemoteZEB", "frame", "rzeb"), "-s", str(port)], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return server
        except OSError:
            time.sleep(0.05)
    server.kill()
    sys.exit("rzeb did not start")


def timed_request(port, timeout=10.0):
    """Seconds until the answer's head arrived, or None when none came within the time-out."""
    start = time.monotonic()
    answer = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as c:
            c.sendall(b"GET /qv/v1/scan/804173 HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n")
            while b"\r\n\r\n" not in answer:
                chunk = c.recv(4096)
                if not chunk:
                    break
                answer += chunk
    except OSError:
        return None
    if not answer.startswith(b"HTTP/1.1 200"):
        return None
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--idle", type=int, default=50)
    parser.add_argument("--slow", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="rzeb-bench-")
    port = free_port()
    server = start_server(args.build, root, port)
    held = []
    stop = threading.Event()
    try:
        for _ in range(args.idle):
            held.append(socket.create_connection(("127.0.0.1", port)))
        slow = []
        for _ in range(args.slow):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET /qv/v1/scan/804173 HTTP/1.1\r\n")
            slow.append(s)
        held.extend(slow)

        def drip():
            # One more header byte a second on every slow connection; a closed one is opened again, so
            # the number of slow clients stays the same for the whole run.
            while not stop.wait(1.0):
                for i, s in enumerate(slow):
                    try:
                        s.sendall(b"X")
                    except OSError:
                        s.close()
                        slow[i] = socket.create_connection(("127.0.0.1", port))
                        slow[i].sendall(b"GET /qv/v1/scan/804173 HTTP/1.1\r\n")

        threading.Thread(target=drip, daemon=True).start()
        latencies, failures = [], 0
        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            latency = timed_request(port)
            if latency is None:
                failures += 1
            else:
                latencies.append(latency)
            time.sleep(0.05)
        stop.set()
        latencies.sort()
        p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))] if latencies else float("nan")
        print(f"held: {args.idle} idle + {args.slow} slow connections for {args.seconds:.0f} s")
        print(f"requests: {len(latencies)} answered, {failures} not answered within 10 s")
        if latencies:
            print(f"latency: median {statistics.median(latencies) * 1000:.1f} ms, p99 {p99 * 1000:.1f} ms, "
                  f"max {latencies[-1] * 1000:.1f} ms")
    finally:
        stop.set()
        for s in held:
            s.close()
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
