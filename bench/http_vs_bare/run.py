#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""rzeb against a bare cpp-httplib server, and rzeb with many users logged in against one.

Starts, on loopback and a simulated board, rzeb and bare_server (same body sizes, keep-alive policy and
cross-origin headers), runs wrk on both in alternating rounds and prints the throughput ratios (median
over the rounds) for GET /qv/v1/zeb/gpio/1 and GET /qv/v1/zeb/api/version at 16 and 64 connections.
Then compares a server with 10,000 users logged in, wrk rotating over the keys of 100 of them, with a
server where one user is logged in. Needs wrk (apt-get install wrk). Not part of the test run.

    python3 bench/http_vs_bare/run.py [--build build] [--rounds 5] [--seconds 5]
"""
import argparse
import hashlib
import http.client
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

BOARD = "ZB-EC112A"
ROUTES = ["/qv/v1/zeb/gpio/1", "/qv/v1/zeb/api/version"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing listens on port {port}")


class Rzeb:
    def __init__(self, build, users):
        self.root = tempfile.mkdtemp(prefix="rzeb-bench-")
        for folder in ("config", "doc", "fw", "logs"):
            os.makedirs(os.path.join(self.root, folder))
        open(os.path.join(self.root, "fw", "fw.cfg"), "w").close()
        with open(os.path.join(self.root, "doc", "index.html"), "w") as f:
            f.write("<html></html>")
        with open(os.path.join(self.root, "config", "user.csv"), "w") as f:
            for name in users:
                f.write(f"{name},{hashlib.md5(b'pw').hexdigest()},4\n")
        self.port = free_port()
        env = dict(os.environ, RZEB_ROOT=self.root, ZEBAPI_SIM=BOARD, ZEBAPI_LOCK_DIR=self.root,
                   RZEB_LISTEN="127.0.0.1", RZEB_POWER_SIMULATE="1")
        self.process = subprocess.Popen([os.path.join(build, "RemoteZEB", "frame", "rzeb"), "-s", str(self.port)],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(self.port)

    def login(self, name):
        connection = http.client.HTTPConnection("127.0.0.1", self.port)
        connection.request("POST", "/qv/v1/zeb/api/login", json.dumps({"username": name, "password": "pw"}))
        answer = connection.getresponse().read()
        connection.close()
        return json.loads(answer)["apikey"]

    def body_size(self, path, key):
        connection = http.client.HTTPConnection("127.0.0.1", self.port)
        connection.request("GET", path, headers={"X-API-Key": key})
        size = len(connection.getresponse().read())
        connection.close()
        return size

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


def wrk(port, path, connections, seconds, script):
    out = subprocess.run(["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "-s", script,
                          f"http://127.0.0.1:{port}{path}"], capture_output=True, text=True, check=True).stdout
    if "Non-2xx" in out:
        sys.exit(f"wrk saw failed answers:\n{out}")
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


def alternate(rounds, first, second):
    """Median of second/first over rounds that run the two one after the other."""
    ratios, a_all, b_all = [], [], []
    for _ in range(rounds):
        a, b = first(), second()
        a_all.append(a)
        b_all.append(b)
        ratios.append(b / a)
    return statistics.median(ratios), statistics.median(a_all), statistics.median(b_all)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=5)
    args = parser.parse_args()
    if shutil.which("wrk") is None:
        sys.exit("wrk is missing: apt-get install wrk")
    scratch = tempfile.mkdtemp(prefix="rzeb-wrk-")
    servers = []
    try:
        rzeb = Rzeb(args.build, ["admin"])
        servers.append(rzeb)
        key = rzeb.login("admin")
        one_key = key_script(scratch, [key])
        bare_port = free_port()
        bare = subprocess.Popen([os.path.join(args.build, "bench", "http_vs_bare", "bare_server"), str(bare_port),
                                 str(rzeb.body_size(ROUTES[0], key)), str(rzeb.body_size(ROUTES[1], key))])
        wait_for(bare_port)
        print(f"rzeb / bare cpp-httplib, {args.rounds} alternating rounds of {args.seconds} s (median)")
        for connections in (16, 64):
            for path in ROUTES:
                ratio, bare_rps, rzeb_rps = alternate(
                    args.rounds, lambda: wrk(bare_port, path, connections, args.seconds, one_key),
                    lambda: wrk(rzeb.port, path, connections, args.seconds, one_key))
                print(f"  {path:<24} {connections:>2} connections: {ratio:.3f}  "
                      f"(rzeb {rzeb_rps:.0f}/s, bare {bare_rps:.0f}/s)")
        bare.terminate()
        bare.wait()

        names = [f"user{i}" for i in range(10000)]
        crowded = Rzeb(args.build, names)
        servers.append(crowded)
        keys = [crowded.login(name) for name in names]
        hundred = key_script(scratch, keys[::100])
        ratio, one_rps, many_rps = alternate(
            args.rounds, lambda: wrk(rzeb.port, ROUTES[1], 16, args.seconds, one_key),
            lambda: wrk(crowded.port, ROUTES[1], 16, args.seconds, hundred))
        print(f"10,000 users logged in (keys of 100 in turn) / one user, {ROUTES[1]}, 16 connections: {ratio:.3f}  "
              f"(many {many_rps:.0f}/s, one {one_rps:.0f}/s)")
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
