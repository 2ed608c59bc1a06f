#!/usr/bin/env python3
"""End to end, as a new user would run it: a real HTTP server on 127.0.0.1
serves a manifest and archives made by the real tools; orvane installs and
runs the services, upgrades one when its version changes, uninstalls one that
leaves the manifest, and ends with status 255 on SIGTERM with every child gone.

Usage: e2e_test.py ORVANE FIXTURE_ARCHIVE
"""
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xmlrpc.client

ORVANE = FIXTURE = None

FORMATS = [  # (service, archive name, command making it from the tree in cwd)
    ("gz", "svc.tar.gz", "tar -czf {out} svc"),
    ("bz2", "svc.tbz2", "tar -cjf {out} svc"),
    ("xz", "svc.tar.xz", "tar -cJf {out} svc"),
    ("lz4", "svc.tar.lz4", "tar -cf - svc | lz4 -q > {out}"),
    ("zst", "svc.tar.zst", "tar -cf - svc | zstd -q > {out}"),
    ("br", "svc.tar.br", "tar -cf - svc | brotli -c > {out}"),
    ("zip", "svc.zip", "zip -qr {out} svc"),
    ("sz", "svc.tar.sz", "tar -cf svc.tar svc && {fixture} snappy svc.tar {out}"),
    ("rar", "svc.rar", "{fixture} rar5 {out} svc/ svc/run.sh=svc/run.sh"),
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def goarch():
    m = os.uname().machine
    return {"x86_64": "amd64", "aarch64": "arm64", "i686": "386", "i386": "386"}.get(m, m)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def wait_for(what, predicate, timeout=60):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = predicate()
            if last:
                return last
        except (OSError, xmlrpc.client.Error) as e:
            last = e
        time.sleep(0.2)
    raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orvane-e2e-")
        self.www = os.path.join(self.root, "www")
        self.data = os.path.join(self.root, "data")
        os.makedirs(os.path.join(self.www, "launcher"))
        self.make_archives()
        handler = lambda *a, **k: Quiet(*a, directory=self.www, **k)
        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()
        self.base = "http://127.0.0.1:%d" % self.http.server_address[1]
        self.rpc_port = free_port()
        self.proc = None

    def tearDown(self):
        if os.path.exists(os.path.join(self.root, "orvane.log")):
            # Kept beside the test's output for a look after a failure.
            shutil.copy(os.path.join(self.root, "orvane.log"),
                        os.path.join(tempfile.gettempdir(), "orvane-e2e-%s.log" % self._testMethodName))
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.http.shutdown()
        self.http.server_close()
        shutil.rmtree(self.root, ignore_errors=True)

    def make_archives(self):
        tree = os.path.join(self.root, "tree")
        os.makedirs(os.path.join(tree, "svc"))
        with open(os.path.join(tree, "svc", "run.sh"), "w") as f:
            f.write("#!/bin/sh\necho started $0\nexec sleep 1000\n")
        for name, archive, cmd in FORMATS:
            out = os.path.join(self.www, name + "-" + archive)
            subprocess.run(cmd.format(out=out, fixture=FIXTURE), shell=True, cwd=tree, check=True)

    def write_manifest(self, services):
        path = os.path.join(self.www, "launcher", "linux-%s.json" % goarch())
        with open(path, "w") as f:
            json.dump({"Services": services}, f)

    def service(self, name, archive, version="1"):
        src = "{{.BaseURL}}/%s-%s" % (name, archive)
        return {
            "Name": name,
            "Version": version,
            "Install": [
                {"Type": "download", "Src": src, "Dest": archive},
                {"Type": "unarchive", "Src": archive, "Dest": "v" + version},
                {"Type": "shell", "Cmd": [["sh", "-c", "echo installed >> log.txt"]]},
            ],
            "Uninstall": [{"Type": "shell", "Cmd": [["touch", "uninstalled"]]}],
            "Supervisord": ["command=/bin/sh {{.DataDir}}/%s/v%s/svc/run.sh" % (name, version)],
        }

    def all_services(self, versions=None):
        versions = versions or {}
        svcs = [self.service(n, a, versions.get(n, "1")) for n, a, _ in FORMATS]
        svcs[0]["Supervisord"] += ["", "[inet_http_server]", "port=127.0.0.1:%d" % self.rpc_port]
        return svcs

    def states(self):
        with xmlrpc.client.ServerProxy("http://127.0.0.1:%d/RPC2" % self.rpc_port) as server:
            return {p["name"]: (p["statename"], p["pid"]) for p in server.supervisor.getAllProcessInfo()}

    def start(self):
        config = os.path.join(self.root, "config.json")
        with open(config, "w") as f:
            json.dump({"BaseURL": self.base, "DataDir": self.data}, f)
        env = dict(os.environ, ORVANE_TEST_PASS_SECONDS="1")
        with open(os.path.join(self.root, "orvane.log"), "a") as log:
            self.proc = subprocess.Popen([ORVANE, "-c", config], stdout=log, stderr=subprocess.STDOUT,
                                         env=env, cwd=self.root)

    def orvane_log(self):
        with open(os.path.join(self.root, "orvane.log")) as f:
            return f.read()

    def meta(self, name):
        with open(os.path.join(self.data, name, "zor-service.json")) as f:
            return f.read()

    def test_install_upgrade_uninstall_and_stop(self):
        names = [n for n, _, _ in FORMATS]
        self.write_manifest(self.all_services())
        self.start()
        running = lambda: all(self.states().get(n, ("", 0))[0] == "Running" for n in names)
        wait_for("every service running", running)
        for n in names:
            self.assertEqual(self.meta(n), '{"Version":"1"}\n')
        pids = {n: self.states()[n][1] for n in names}

        # A new version of "gz": stopped, upgraded, started again.
        self.write_manifest(self.all_services({"gz": "2"}))
        wait_for("gz upgraded", lambda: self.meta("gz") == '{"Version":"2"}\n')
        wait_for("gz running again", lambda: self.states()["gz"][0] == "Running"
                 and self.states()["gz"][1] != pids["gz"])
        self.assertEqual(self.states()["xz"][1], pids["xz"])  # the others kept running
        self.assertIn("Upgrade:gz", self.orvane_log())

        # "zip" leaves the manifest: uninstalled and stopped.
        svcs = [s for s in self.all_services({"gz": "2"}) if s["Name"] != "zip"]
        self.write_manifest(svcs)
        wait_for("zip uninstalled", lambda: os.path.exists(os.path.join(self.data, "zip", "uninstalled")))
        wait_for("zip gone", lambda: "zip" not in self.states())
        with self.assertRaises(ProcessLookupError):
            os.kill(pids["zip"], 0)

        children = [p for n, (s, p) in self.states().items() if p > 0]
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=60), 255)
        for pid in children:
            with self.assertRaises(ProcessLookupError):
                os.kill(pid, 0)
        self.assertIn("signal=terminated", self.orvane_log())

    def test_second_run_reinstalls_nothing(self):
        self.write_manifest(self.all_services()[:1])
        self.start()
        wait_for("gz running", lambda: self.states().get("gz", ("",))[0] == "Running")
        self.proc.send_signal(signal.SIGINT)
        self.assertEqual(self.proc.wait(timeout=60), 255)
        self.start()
        wait_for("gz running again", lambda: self.states().get("gz", ("",))[0] == "Running")
        with open(os.path.join(self.data, "gz", "log.txt")) as f:
            self.assertEqual(f.read(), "installed\n")


if __name__ == "__main__":
    ORVANE, FIXTURE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
