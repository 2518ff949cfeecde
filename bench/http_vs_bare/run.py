#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""rzeb against a tuned bare cpp-httplib server and a minimal epoll responder; idle connections' cost;
rzeb with many users logged in against one.

Starts, on loopback and a simulated board, rzeb, bare_server (cpp-httplib with 256 workers and a listen
queue of 4096, as rzeb) and epoll_responder (one thread, no HTTP library), all three with the same
keep-alive policy (2 requests a connection), headers and body size (rzeb with
RZEB_CONNECTIONS_PER_ADDRESS=4096, since wrk's connections all come from one address). wrk loads GET /qv/v1/zeb/gpio/1 on
each in turn, round after round (the order rotating), at each number of connections; printed are the
requests a second (min / median / max over the rounds), the CPU the server spent per request, and the
socket errors. Then 200 kept-alive connections wait idle on rzeb and its CPU is measured; then a server
with 10,000 users logged in (wrk rotating over the keys of 100) is compared with one user.

Goals, asserted (exit status 1 and the failures printed) unless --no-assert:
  rzeb >= 1.0x the tuned bare server (median of the per-round ratios) at every number of connections;
  rzeb's CPU per request <= 1.3x the epoll responder's; 0 socket errors; 200 idle connections < 1 ms CPU/s.

Needs wrk (apt-get install wrk). Not part of the test run.

    python3 bench/http_vs_bare/run.py [--build build] [--rounds 5] [--seconds 5] [--connections 1,16,64,256,1000]
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from rzeb_process import free_port, start_rzeb  # noqa: E402

BOARD = "ZB-EC112A"
ROUTE = "/qv/v1/zeb/gpio/1"
VERSION = "/qv/v1/zeb/api/version"
TICKS = os.sysconf("SC_CLK_TCK")


def wait_for(port):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing listens on port {port}")


def request(port, method, path, key="", body=b""):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
        c.sendall(f"{method} {path} HTTP/1.1\r\nHost: bench\r\nConnection: close\r\nX-API-Key: {key}\r\n"
                  f"Content-Length: {len(body)}\r\n\r\n".encode() + body)
        answer = b""
        while chunk := c.recv(65536):
            answer += chunk
    return answer.split(b"\r\n\r\n", 1)[1]


def cpu_seconds(pid):
    """User and system CPU of the process (all its threads) so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Rzeb:
    def __init__(self, build, users):
        self.root = tempfile.mkdtemp(prefix="rzeb-bench-")
        self.port = free_port()
        lines = "".join(f"{name},{hashlib.md5(b'pw').hexdigest()},4\n" for name in users)
        # wrk comes from one address: its share must hold the largest load.
        self.process = start_rzeb(build, self.root, self.port, board=BOARD, fw_status="", users=lines,
                                  env={"RZEB_CONNECTIONS_PER_ADDRESS": "4096"})

    def login(self, name):
        body = json.dumps({"username": name, "password": "pw"}).encode()
        return json.loads(request(self.port, "POST", "/qv/v1/zeb/api/login", body=body))["apikey"]

    def stop(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def key_script(folder, keys):
    """A wrk script that sends the keys in turn."""
    path = os.path.join(folder, f"keys-{len(keys)}.lua")
    with open(path, "w") as f:
        f.write("local keys = {" + ",".join(f'"{k}"' for k in keys) + "}\nlocal n = 0\n")
        f.write("request = function()\n  n = n % #keys + 1\n"
                "  return wrk.format(nil, nil, {[\"X-API-Key\"] = keys[n]})\nend\n")
    return path


def wrk(port, pid, path, connections, seconds, script):
    """Requests a second, CPU microseconds per request of the server, socket errors, non-2xx answers."""
    threads = min(2, connections)
    before = cpu_seconds(pid)
    out = subprocess.run(["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--timeout", "5s",
                          "-s", script, f"http://127.0.0.1:{port}{path}"],
                         capture_output=True, text=True, check=True).stdout
    cpu = cpu_seconds(pid) - before
    requests = int(re.search(r"(\d+) requests in", out).group(1))
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    non_2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return {
        "rate": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)),
        "cpu_us": cpu / max(requests, 1) * 1e6,
        "errors": sum(int(n) for n in errors.groups()) if errors else 0,
        "non_2xx": int(non_2xx.group(1)) if non_2xx else 0,
    }


def spread(values):
    return f"{min(values):8.0f} {statistics.median(values):8.0f} {max(values):8.0f}"


def compare(servers, connections, rounds, seconds, script):
    """Rounds of wrk on every server in turn (the order rotating); the results by server name."""
    results = {name: [] for name in servers}
    names = list(servers)
    for r in range(rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            port, pid = servers[name]
            results[name].append(wrk(port, pid, ROUTE, connections, seconds, script))
    return results


def idle_cost(port, pid, key, count=200, seconds=5):
    """CPU milliseconds a second the server spends while count kept-alive connections wait idle."""
    held = []
    for _ in range(count):
        c = socket.create_connection(("127.0.0.1", port))
        c.sendall(f"GET {ROUTE} HTTP/1.1\r\nHost: bench\r\nX-API-Key: {key}\r\n\r\n".encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += c.recv(65536)
        held.append(c)
    time.sleep(0.5)
    before = cpu_seconds(pid)
    time.sleep(seconds)
    spent = cpu_seconds(pid) - before
    for c in held:
        c.close()
    return spent / seconds * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--connections", default="1,16,64,256,1000")
    parser.add_argument("--no-assert", action="store_true", help="print the goals' results, exit 0")
    parser.add_argument("--skip-users", action="store_true", help="leave out the 10,000 users comparison")
    args = parser.parse_args()
    if shutil.which("wrk") is None:
        sys.exit("wrk is missing: apt-get install wrk")
    scratch = tempfile.mkdtemp(prefix="rzeb-wrk-")
    servers, others, failures = [], [], []
    try:
        rzeb = Rzeb(args.build, ["admin"])
        servers.append(rzeb)
        key = rzeb.login("admin")
        one_key = key_script(scratch, [key])
        size = len(request(rzeb.port, "GET", ROUTE, key))
        bare_port, epoll_port = free_port(), free_port()
        bench = os.path.join(args.build, "bench", "http_vs_bare")
        others.append(subprocess.Popen([os.path.join(bench, "bare_server"), str(bare_port), str(size),
                                        str(len(request(rzeb.port, "GET", VERSION, key)))]))
        others.append(subprocess.Popen([os.path.join(bench, "epoll_responder"), str(epoll_port), str(size)]))
        wait_for(bare_port)
        wait_for(epoll_port)
        targets = {"rzeb": (rzeb.port, rzeb.process.pid), "bare": (bare_port, others[0].pid),
                   "epoll": (epoll_port, others[1].pid)}
        print(f"GET {ROUTE}, {args.rounds} rotating rounds of {args.seconds} s; requests/s min median max, "
              "CPU us/request (median), socket errors + non-2xx (all rounds)")
        for connections in (int(n) for n in args.connections.split(",")):
            results = compare(targets, connections, args.rounds, args.seconds, one_key)
            print(f"{connections} connections:")
            for name, runs in results.items():
                print(f"  {name:<6} {spread([r['rate'] for r in runs])}   "
                      f"{statistics.median(r['cpu_us'] for r in runs):6.1f} us   "
                      f"{sum(r['errors'] for r in runs)} + {sum(r['non_2xx'] for r in runs)}")
            ratio = statistics.median(a["rate"] / b["rate"] for a, b in zip(results["rzeb"], results["bare"]))
            cpu = (statistics.median(r["cpu_us"] for r in results["rzeb"]) /
                   statistics.median(r["cpu_us"] for r in results["epoll"]))
            errors = sum(r["errors"] + r["non_2xx"] for r in results["rzeb"])
            print(f"  rzeb / bare {ratio:.2f}x (goal >= 1.0), CPU per request rzeb / epoll {cpu:.2f}x "
                  f"(goal <= 1.3), rzeb errors {errors} (goal 0)")
            if ratio < 1.0:
                failures.append(f"{connections} connections: rzeb / bare {ratio:.2f}x")
            if cpu > 1.3:
                failures.append(f"{connections} connections: CPU per request rzeb / epoll {cpu:.2f}x")
            if errors:
                failures.append(f"{connections} connections: {errors} socket errors or failed answers")
        for p in others:
            p.terminate()
            p.wait()
        others.clear()

        idle = idle_cost(rzeb.port, rzeb.process.pid, key)
        print(f"200 idle kept-alive connections: {idle:.2f} ms CPU a second (goal < 1)")
        if idle >= 1:
            failures.append(f"200 idle connections: {idle:.2f} ms CPU a second")

        if not args.skip_users:
            names = [f"user{i}" for i in range(10000)]
            crowded = Rzeb(args.build, names)
            servers.append(crowded)
            keys = [crowded.login(name) for name in names]
            hundred = key_script(scratch, keys[::100])
            one = [wrk(rzeb.port, rzeb.process.pid, VERSION, 16, args.seconds, one_key)["rate"]
                   for _ in range(args.rounds)]
            many = [wrk(crowded.port, crowded.process.pid, VERSION, 16, args.seconds, hundred)["rate"]
                    for _ in range(args.rounds)]
            print(f"10,000 users (keys of 100 in turn) / one user, {VERSION}, 16 connections: "
                  f"{statistics.median(many) / statistics.median(one):.3f}")
    finally:
        for p in others:
            p.terminate()
            p.wait()
        for server in servers:
            server.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    if failures and not args.no_assert:
        print("goals not met:\n  " + "\n  ".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
