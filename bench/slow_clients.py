#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""rzeb at its connection limits: slow and idle clients, and more kept-alive clients than workers.

Starts rzeb on a simulated board in a temporary root, then:

1. opens idle connections (connected, nothing sent) and slow ones (a request head that gains one byte a
   second), times fresh requests from another client for a while and prints the latency figures;
2. loads GET /qv/v1/zeb/gpio/1 with a key over kept-alive connections, for each of the given numbers of
   connections (more than the server's 256 workers), and prints the requests a second, the socket
   errors (connect, read, write, time-out) and the answers other than 2xx. wrk does the load when it is
   installed (apt-get install wrk), a client of this script's own otherwise (slower, same counts).

Not part of the test run.

    python3 bench/slow_clients.py [--build build] [--idle 0] [--slow 300] [--seconds 20]
                                  [--load 300,1000] [--load-seconds 5] [--python-load]
"""
import argparse
import asyncio
import hashlib
import json
import re
import shutil
import socket
import statistics
import subprocess
import tempfile
import threading
import time

from rzeb_process import free_port, start_rzeb

BOARD = "ZB-EC112A"
LOAD_PATH = "/qv/v1/zeb/gpio/1"
SCAN = b"GET /qv/v1/scan/804173 HTTP/1.1\r\nHost: bench\r\n"


def start_server(build, root, port):
    """rzeb on the benchmark board with one admin, bench (password pw), and no firmware store."""
    return start_rzeb(build, root, port, board=BOARD, fw_status="",
                      users=f"bench,{hashlib.md5(b'pw').hexdigest()},4\n")


def login(port):
    body = json.dumps({"username": "bench", "password": "pw"}).encode()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
        c.sendall(b"POST /qv/v1/zeb/api/login HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n"
                  b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
        answer = b""
        while chunk := c.recv(65536):
            answer += chunk
    return json.loads(answer.split(b"\r\n\r\n", 1)[1])["apikey"]


def timed_request(port, timeout=10.0):
    """Seconds until the answer's head arrived, or None when none came within the time-out."""
    start = time.monotonic()
    answer = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as c:
            c.sendall(SCAN + b"Connection: close\r\n\r\n")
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


def latency_under_held_connections(port, idle, slow_count, seconds):
    held = []
    stop = threading.Event()
    try:
        for _ in range(idle):
            held.append(socket.create_connection(("127.0.0.1", port)))
        slow = []
        for _ in range(slow_count):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(SCAN)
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
                        slow[i].sendall(SCAN)

        threading.Thread(target=drip, daemon=True).start()
        latencies, failures = [], 0
        end = time.monotonic() + seconds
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
        print(f"held: {idle} idle + {slow_count} slow connections for {seconds:.0f} s")
        print(f"  requests: {len(latencies)} answered, {failures} not answered within 10 s")
        if latencies:
            print(f"  latency: median {statistics.median(latencies) * 1000:.1f} ms, p99 {p99 * 1000:.1f} ms, "
                  f"max {latencies[-1] * 1000:.1f} ms")
    finally:
        stop.set()
        for s in held:
            s.close()


def wrk_load(port, key, connections, seconds):
    out = subprocess.run(["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "--timeout", "2s",
                          "-H", f"X-API-Key: {key}", f"http://127.0.0.1:{port}{LOAD_PATH}"],
                         capture_output=True, text=True, check=True).stdout
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    non_2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return {
        "rate": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)),
        "errors": tuple(int(n) for n in errors.groups()) if errors else (0, 0, 0, 0),
        "non_2xx": int(non_2xx.group(1)) if non_2xx else 0,
    }


async def python_client(port, request, until, counts):
    """Kept-alive requests in turn, as wrk sends them: a new connection after an answer that closes one."""
    while time.monotonic() < until:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            counts["connect"] += 1
            await asyncio.sleep(0.01)
            continue
        try:
            while time.monotonic() < until:
                writer.write(request)
                head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 2)
                status = int(head[9:12])
                length = re.search(rb"\r\nContent-Length: (\d+)", head, re.IGNORECASE)
                await asyncio.wait_for(reader.readexactly(int(length.group(1)) if length else 0), 2)
                counts["answers"] += 1
                counts["non_2xx"] += 0 if 200 <= status < 400 else 1
                if re.search(rb"\r\nConnection: close", head, re.IGNORECASE):
                    break
        except asyncio.TimeoutError:
            counts["timeout"] += 1
        except (OSError, asyncio.IncompleteReadError):
            counts["read"] += 1
        finally:
            writer.close()


def python_load(port, key, connections, seconds):
    counts = dict(answers=0, non_2xx=0, connect=0, read=0, write=0, timeout=0)
    request = (f"GET {LOAD_PATH} HTTP/1.1\r\nHost: bench\r\nX-API-Key: {key}\r\n\r\n").encode()

    async def run():
        until = time.monotonic() + seconds
        await asyncio.gather(*(python_client(port, request, until, counts) for _ in range(connections)))

    start = time.monotonic()
    asyncio.run(run())
    return {
        "rate": counts["answers"] / (time.monotonic() - start),
        "errors": (counts["connect"], counts["read"], counts["write"], counts["timeout"]),
        "non_2xx": counts["non_2xx"],
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--idle", type=int, default=0)
    parser.add_argument("--slow", type=int, default=300)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--load", default="300,1000", help="numbers of kept-alive connections, '' for none")
    parser.add_argument("--load-seconds", type=int, default=5)
    parser.add_argument("--python-load", action="store_true", help="this script's client even with wrk")
    args = parser.parse_args()

    loads = [int(n) for n in args.load.split(",") if n]
    use_wrk = shutil.which("wrk") is not None and not args.python_load
    root = tempfile.mkdtemp(prefix="rzeb-bench-")
    port = free_port()
    server = start_server(args.build, root, port)
    try:
        latency_under_held_connections(port, args.idle, args.slow, args.seconds)
        key = login(port) if loads else ""
        for connections in loads:
            figures = (wrk_load if use_wrk else python_load)(port, key, connections, args.load_seconds)
            connect, read, write, timeout = figures["errors"]
            print(f"{connections} kept-alive connections, {args.load_seconds} s, GET {LOAD_PATH} "
                  f"({'wrk' if use_wrk else 'python client'}):")
            print(f"  {figures['rate']:.0f} requests/s; socket errors: connect {connect}, read {read}, "
                  f"write {write}, timeout {timeout}; non-2xx answers: {figures['non_2xx']}")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
