"""The default browser of the end-to-end sessions: logs the URL it is asked to open, then loads it
and follows redirects as a browser would (sign-in and consent pages of the local service complete
on their own there). Usage: fake_browser.py <log file> <url>"""

import json
import os
import sys
import urllib.error
import urllib.request


def main():
    log_path, url = sys.argv[1], sys.argv[2]
    visit = {"url": url, "engine_switches": sorted(k for k in os.environ if k.startswith("WEBKIT_"))}
    if url.startswith(("http://", "https://")):
        try:
            with urllib.request.urlopen(url, timeout=20) as resp:
                visit.update(final=resp.geturl(), status=resp.status, body=resp.read(4000).decode(errors="replace"))
        except urllib.error.HTTPError as err:
            visit.update(final=err.geturl(), status=err.code, body=err.read(4000).decode(errors="replace"))
        except Exception as err:  # a browser shows an error page; the log says which
            visit.update(error=str(err))
    with open(log_path, "a") as log:
        log.write(json.dumps(visit) + "\n")


if __name__ == "__main__":
    main()
