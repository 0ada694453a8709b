"""Bridge message benchmark: what one oversized call costs the host process (the shell's own
process, not the web view's). The page sends a single call of N MiB, which the host refuses
("message too large"); printed are the host's peak resident memory before and after the call and
the time until the page had its answer. Runs the shell's fixture host in a private desktop
session. Prints numbers; asserts nothing."""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
from kvdesk import BUILD, Desktop

HOST = os.environ.get("KV_SHELL_FIXTURE_HOST", os.path.join(BUILD, "tests", "shell", "shell_fixture_host"))


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def one_call(desk, mib):
    proc = subprocess.Popen(
        [HOST, os.path.join(HERE, "fixtures"), f"huge_message.html?mib={mib}"],
        env=desk.env,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
    )
    before = after = None
    report = None
    for raw in proc.stdout:
        line = raw.decode(errors="replace").strip()
        if not line.startswith("REPORT "):
            continue
        data = json.loads(line[len("REPORT ") :])
        if data["phase"] == "built":
            before = peak_kib(proc.pid)
        else:
            after = peak_kib(proc.pid)
            report = data
    proc.wait(timeout=60)
    proc.stdout.close()
    return before, after, report


def main(sizes=(64, 512)):
    with Desktop(service=False, name="bench-bridge") as desk:
        for mib in sizes:
            before, after, report = one_call(desk, mib)
            if report is None:
                print(f"{mib} MiB call: the page gave no answer")
                continue
            outcome = report["result"].get("rejected", "resolved")
            print(
                f"{mib} MiB call: host peak resident memory {before / 1024:.0f} MiB before, "
                f"{after / 1024:.0f} MiB after (+{(after - before) / 1024:.0f} MiB); "
                f"answered in {report['ms'] / 1000:.2f} s: {outcome}"
            )


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or (64, 512))
