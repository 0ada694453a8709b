"""Token copies benchmark: how many copies of the session token the program's own process still
holds after sign-out. Signs in through the local service, lets one booking poll run, signs out
in the settings view, then reads the process's memory (/proc/<pid>/mem) and counts the token, by
region. What remains lives in library buffers (the web engine's, the HTTP client's, the JSON
reader's scratch space) and in memory given back to the allocator. Prints numbers; asserts
nothing. Needs the right to read the process's memory (same user, ptrace allowed)."""

import json
import os
import re
import time

HERE = os.path.dirname(os.path.abspath(__file__))
from kvdesk import Desktop, wait_for

EMAIL = "copies@example.com"


PAGE = os.sysconf("SC_PAGE_SIZE")


def present_runs(pagemap, start, end, batch=1 << 16):
    """[start, end) ranges of pages that are in memory (reading others would fault them in)."""
    page = start // PAGE
    last = end // PAGE
    run_start = None
    while page < last:
        count = min(batch, last - page)
        pagemap.seek(page * 8)
        entries = pagemap.read(count * 8)
        for i in range(len(entries) // 8):
            present = entries[i * 8 + 7] & 0x80
            if present and run_start is None:
                run_start = (page + i) * PAGE
            elif not present and run_start is not None:
                yield run_start, (page + i) * PAGE
                run_start = None
        page += count
    if run_start is not None:
        yield run_start, last * PAGE


def count_in_region(mem, start, end, needles):
    found = 0
    try:
        mem.seek(start)
        data = mem.read(end - start)
    except (OSError, ValueError, OverflowError):
        return 0
    for needle in needles:
        found += data.count(needle)
    return found


def count_in_memory(pid, needle):
    needles = (needle, needle.decode().encode("utf-16-le"))
    counts = {}
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem, open(
        f"/proc/{pid}/pagemap", "rb", 0
    ) as pagemap:
        for line in maps:
            m = re.match(r"([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)", line)
            start, end, perms, name = int(m.group(1), 16), int(m.group(2), 16), m.group(3), m.group(4)
            if "r" not in perms or name in ("[vvar]", "[vsyscall]"):
                continue
            found = sum(count_in_region(mem, a, b, needles) for a, b in present_runs(pagemap, start, end))
            if found:
                kind = name if name.startswith("[") else ("anonymous" if not name else os.path.basename(name))
                counts[kind] = counts.get(kind, 0) + found
    return counts


def main():
    with Desktop(name="bench-token", auto_consent=EMAIL) as d:
        app = d.start_app()
        d.wait_window(visible=True, timeout=30)
        d.sign_in_new_account()
        d.wait_text(f"Signed in as {EMAIL}")
        token = json.loads(d.stored_session())["token"].encode()
        wait_for(lambda: d.requests("/api/bookings"), timeout=90, what="a booking poll")
        signed_in = count_in_memory(app.pid, token)
        d.click_ui("Settings", prefix=True, timeout=120)
        d.click_ui("Sign out", timeout=120)
        wait_for(lambda: d.stored_session() is None, timeout=30, what="the sign-out")
        time.sleep(3)
        after = count_in_memory(app.pid, token)
        d.dbusmenu_click("Quit Kestrova")
        app.wait(timeout=15)
    show = lambda c: ", ".join(f"{k} {v}" for k, v in sorted(c.items())) or "none"
    print(f"token copies in the program's process while signed in: {sum(signed_in.values())} ({show(signed_in)})")
    print(f"token copies 3 s after sign-out: {sum(after.values())} ({show(after)})")


if __name__ == "__main__":
    main()
