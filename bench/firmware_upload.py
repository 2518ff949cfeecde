#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a firmware upload costs rzeb: memory above its idle size, and time against a plain copy.

Starts rzeb (without authentication) on a simulated board in a temporary root, then in alternating rounds
uploads a random image of --mib MiB (60 by default; a request may be 64 MiB) with its digest, deletes it
again, and times `cat image | md5sum` (reading the image and digesting it, which is the least an upload
must do with its bytes besides receiving and writing them). The server's peak resident size
during an upload is read from VmHWM (reset before each upload through /proc/PID/clear_refs) and its size
after the upload from VmRSS. Prints the medians and whether the goals hold: a peak at most 8 MB above
idle, nothing kept after the upload, and at most 1.5 times the time of `cat image | md5sum` (medians of
alternating rounds). Not part of the test run.

    python3 bench/firmware_upload.py [--build build] [--mib 60] [--rounds 5] [--warmup 12]
"""
import argparse
import hashlib
import http.client
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from rzeb_process import free_port, start_rzeb

BOUNDARY = "rzebbenchboundary"


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for process {pid}")


def write_form(image, md5, path):
    """The multipart body of an upload, written to a file so that the client streams it too."""
    with open(path, "wb") as out:
        out.write(f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"binfile\"; filename=\"bios.bin\"\r\n"
                  "Content-Type: application/octet-stream\r\n\r\n".encode())
        with open(image, "rb") as f:
            shutil.copyfileobj(f, out, 1 << 20)
        out.write(f"\r\n--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"md5sum\"\r\n\r\n{md5}\r\n"
                  f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\nbench\r\n"
                  f"--{BOUNDARY}--\r\n".encode())


def post(port, path, body=None, content_type="text/plain"):
    """Status and body of a POST; a body that is a file is sent from the page cache (sendfile), so the
    client costs next to nothing beside the server."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    length = os.fstat(body.fileno()).st_size if body else 0
    conn.putrequest("POST", path)
    conn.putheader("Content-Type", content_type)
    conn.putheader("Content-Length", str(length))
    conn.endheaders()
    if body:
        conn.sock.sendfile(body)
    res = conn.getresponse()
    answer = (res.status, res.read())
    conn.close()
    return answer


def upload(port, form):
    with open(form, "rb") as body:
        start = time.monotonic()
        status, answer = post(port, "/qv/v1/zeb/firmware/upload/bios", body,
                              f"multipart/form-data; boundary={BOUNDARY}")
        seconds = time.monotonic() - start
    if status != 200:
        sys.exit(f"upload answered {status}: {answer!r}")
    return seconds


def read_and_digest(image):
    start = time.monotonic()
    subprocess.run(f"cat '{image}' | md5sum > /dev/null", shell=True, check=True)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--mib", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=12)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="rzeb-bench-")
    port = free_port()
    server = start_rzeb(args.build, root, port, mode="-x")
    try:
        image = os.path.join(root, "image.bin")
        with open(image, "wb") as f:
            for _ in range(args.mib):
                f.write(os.urandom(1 << 20))
        with open(image, "rb") as f:
            md5 = hashlib.file_digest(f, "md5").hexdigest() if hasattr(hashlib, "file_digest") else \
                hashlib.md5(f.read()).hexdigest()
        form = os.path.join(root, "form.bin")
        write_form(image, md5, form)

        # Uploads first until every worker thread has served one (its stack and its allocator arena are
        # touched once and kept), so that what the server sets up once is part of idle.
        for _ in range(args.warmup):
            upload(port, form)
            post(port, "/qv/v1/zeb/firmware/delete/bios")
        time.sleep(0.2)
        idle = memory_kib(server.pid, "VmRSS")
        uploads, anchors, peaks, after = [], [], [], []
        for _ in range(args.rounds):
            with open(f"/proc/{server.pid}/clear_refs", "w") as f:
                f.write("5")  # resets VmHWM to the current size
            uploads.append(upload(port, form))
            peaks.append(memory_kib(server.pid, "VmHWM") - idle)
            after.append(memory_kib(server.pid, "VmRSS") - idle)
            status, answer = post(port, "/qv/v1/zeb/firmware/delete/bios")
            if status != 200:
                sys.exit(f"delete answered {status}: {answer!r}")
            anchors.append(read_and_digest(image))

        upload_s, anchor_s = statistics.median(uploads), statistics.median(anchors)
        peak_mb, after_mb = max(peaks) * 1024 / 1e6, max(after) * 1024 / 1e6
        print(f"image: {args.mib} MiB, {args.rounds} rounds; idle RSS {idle * 1024 / 1e6:.1f} MB")
        print(f"upload: min {min(uploads):.3f} s, median {upload_s:.3f} s, max {max(uploads):.3f} s")
        print(f"cat image | md5sum: min {min(anchors):.3f} s, median {anchor_s:.3f} s, max {max(anchors):.3f} s")
        print(f"ratio of the medians {upload_s / anchor_s:.2f} (goal <= 1.5)")
        print(f"peak RSS above idle: {peak_mb:.2f} MB (goal <= 8); after the upload: {after_mb:+.2f} MB")
        ok = upload_s <= 1.5 * anchor_s and peak_mb <= 8 and after_mb <= 0.1
        print("goals met" if ok else "GOALS NOT MET")
        return 0 if ok else 1
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
