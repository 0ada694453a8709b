"""Prints, as JSON, what the desktop's accessibility bus shows of one application's windows: each
element's role, name, text, screen rectangle and states. Screen readers see the program this way.
Usage: a11y_dump.py <application name substring> [--press <name>]
With --press, runs the default action of the first showing element of that name (what a screen
reader's "activate" does) instead of printing."""

import json
import sys

import pyatspi

WANTED_STATES = ("showing", "visible", "enabled", "focused", "sensitive", "checked", "pressed")


def describe(acc):
    node = {"role": acc.getRoleName(), "name": acc.name or ""}
    try:
        text = acc.queryText()
        node["text"] = text.getText(0, -1)
    except NotImplementedError:
        pass
    try:
        ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        node["rect"] = [ext.x, ext.y, ext.width, ext.height]
    except NotImplementedError:
        pass
    states = acc.getState()
    node["states"] = [s for s in WANTED_STATES if states.contains(getattr(pyatspi, "STATE_" + s.upper()))]
    return node


def walk(acc, out, depth=0, limit=4000):
    if len(out) >= limit or depth > 60:
        return
    try:
        out.append(describe(acc))
        children = list(acc)
    except Exception:
        return
    for child in children:
        walk(child, out, depth + 1, limit)


def press(root, name):
    """Runs the first action of the first showing element called `name`; True when found."""
    stack = [root]
    while stack:
        acc = stack.pop(0)
        try:
            if acc.name == name and acc.getState().contains(pyatspi.STATE_SHOWING):
                acc.queryAction().doAction(0)
                return True
            stack.extend(list(acc))
        except Exception:
            continue
    return False


def main():
    wanted = sys.argv[1].lower()
    if len(sys.argv) == 4 and sys.argv[2] == "--press":
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and wanted in (app.name or "").lower() and press(app, sys.argv[3]):
                return
        sys.exit(f"nothing showing is called {sys.argv[3]!r}")
    nodes = []
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and wanted in (app.name or "").lower():
                walk(app, nodes)
        except Exception:
            continue
    json.dump(nodes, sys.stdout)


if __name__ == "__main__":
    main()
