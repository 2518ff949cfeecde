# SPDX-License-Identifier: MIT
"""Starting rzeb for a benchmark: a temporary root with what it needs to serve, a simulated board, a free
loopback port. Shared by the benchmark scripts beside this file."""
import os
import socket
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_rzeb(build, root, port, mode="-s", board="ZB-EC005A", fw_status=",,,,,,\n", env=None, users=""):
    """Starts rzeb in root (created with a user file holding users, a one-page doc/ and fw/fw.cfg holding
    fw_status) and waits until it accepts connections; the process."""
    for folder in ("config", "doc", "fw", "logs"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, "config", "user.csv"), "w") as f:
        f.write(users)
    with open(os.path.join(root, "fw", "fw.cfg"), "w") as f:
        f.write(fw_status)
    with open(os.path.join(root, "doc", "index.html"), "w") as f:
        f.write("<html></html>")
    environment = dict(os.environ, RZEB_ROOT=root, ZEBAPI_SIM=board, ZEBAPI_LOCK_DIR=root,
                       RZEB_LISTEN="127.0.0.1", RZEB_POWER_SIMULATE="1", **(env or {}))
    server = subprocess.Popen([os.path.join(build, "RemoteZEB", "frame", "rzeb"), mode, str(port)],
                              env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return server
        except OSError:
            time.sleep(0.05)
    server.kill()
    sys.exit("rzeb did not start")
