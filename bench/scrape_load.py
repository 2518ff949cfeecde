#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""GPIO throughput of rzeb with and without a Prometheus-like scrape of /qv/v1/zeb/metrics every second.

Starts rzeb on a simulated board in a temporary root (slow_clients.py's harness), then for each phase
runs kept-alive clients that GET /qv/v1/zeb/gpio/1 as fast as they can and prints the requests a second;
in the second phase another client scrapes the metrics route every second with the key as a bearer
token, and the scrape times are printed too. Not part of the test run.

    python3 bench/scrape_load.py [--build build] [--clients 4] [--seconds 10]
"""
import argparse
import http.client
import os
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rzeb_process import free_port  # noqa: E402
from slow_clients import login, start_server  # noqa: E402


def gpio_load(port, key, seconds, counts, index):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        connection.request("GET", "/qv/v1/zeb/gpio/1", headers={"X-API-Key": key})
        answer = connection.getresponse()
        answer.read()
        if answer.status == 200:
            counts[index] += 1


def scraper(port, key, stop, times):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    while not stop.is_set():
        start = time.monotonic()
        connection.request("GET", "/qv/v1/zeb/metrics", headers={"Authorization": "Bearer " + key})
        answer = connection.getresponse()
        body = answer.read()
        if answer.status != 200 or b"zeb_temperature_celsius" not in body:
            sys.exit("scrape failed: %d" % answer.status)
        times.append(time.monotonic() - start)
        stop.wait(max(0.0, 1.0 - times[-1]))


def phase(port, key, clients, seconds, scraped):
    counts = [0] * clients
    stop = threading.Event()
    times = []
    scrape = threading.Thread(target=scraper, args=(port, key, stop, times)) if scraped else None
    if scrape:
        scrape.start()
    workers = [threading.Thread(target=gpio_load, args=(port, key, seconds, counts, i)) for i in range(clients)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    stop.set()
    if scrape:
        scrape.join()
    line = "%-12s %8.0f GPIO reads/s" % ("scraped" if scraped else "not scraped", sum(counts) / seconds)
    if times:
        line += ", %d scrapes, median %.1f ms, max %.1f ms" % (
            len(times), statistics.median(times) * 1000, max(times) * 1000)
    print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as root:
        port = free_port()
        server = start_server(args.build, root, port)
        try:
            key = login(port)
            phase(port, key, args.clients, args.seconds, scraped=False)
            phase(port, key, args.clients, args.seconds, scraped=True)
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
