#!/usr/bin/env python3
"""Checks that the copies of the program's identity say what cmake/identity.cmake says.

npm wants the version in page/package.json and its lock file, and the README names the package
files and the identifier; those copies cannot be generated, so they are compared here. The
generated header and page constants are read back, and the sources are searched for the values
written out again (a new copy that would drift next time). Every finding is listed at once.
"""
import argparse
import json
import os
import re
import sys

# Where a written-out value would be a second source. Tests may spell values out: they check them.
SOURCE_DIRS = ("shell", "host", "commands", "page/src", "packaging", "service")
SOURCE_SUFFIXES = (".cpp", ".h", ".js", ".mjs", ".in", ".nsi", ".cmake", ".txt", ".json", ".css", ".html")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def package_versions(root):
    package = json.loads(read(os.path.join(root, "page/package.json")))
    lock = json.loads(read(os.path.join(root, "page/package-lock.json")))
    return {
        "page/package.json": package.get("version"),
        "page/package-lock.json": lock.get("version"),
        "page/package-lock.json (packages[''])": lock.get("packages", {}).get("", {}).get("version"),
    }


def readme_findings(root, version, identifier):
    text = read(os.path.join(root, "README.md"))
    findings = []
    for pattern, what in (
        (r"kestrova_([0-9][0-9.]*[0-9])_amd64\.deb", "Debian package"),
        (r"kestrova-([0-9][0-9.]*[0-9])-setup\.exe", "Windows installer"),
    ):
        for found in re.findall(pattern, text):
            if found != version:
                findings.append(f"README.md names the {what} of version {found}, the build makes {version}")
    for found in set(re.findall(r"\bio\.kestrova\.[A-Za-z0-9_.-]*[A-Za-z0-9]", text)):
        if found != identifier and not found.startswith(identifier + "."):
            findings.append(f"README.md names the identifier {found}, the build uses {identifier}")
    return findings


def generated_findings(generated, version, identifier, home):
    findings = []
    header = read(os.path.join(generated, "app_identity.h"))
    for name, value in (
        ("kVersion", f'"{version}"'),
        ("kIdentifier", f'"{identifier}"'),
        ("kHomeWidth", str(home[0])),
        ("kHomeHeight", str(home[1])),
        ("kHomeMinWidth", str(home[2])),
        ("kHomeMinHeight", str(home[3])),
    ):
        if not re.search(rf"\b{name} = {re.escape(value)};", header):
            findings.append(f"generated app_identity.h does not set {name} to {value}")
    constants = json.loads(read(os.path.join(generated, "app_constants.json")))
    expected = {
        "version": version,
        "identifier": identifier,
        "home": {"width": home[0], "height": home[1], "minWidth": home[2], "minHeight": home[3]},
    }
    if constants != expected:
        findings.append(f"generated app_constants.json is {constants}, expected {expected}")
    return findings


def source_findings(root, version, identifier):
    findings = []
    literals = [re.compile(rf"(?<![\w.]){re.escape(version)}(?![\w.])"), re.compile(re.escape(identifier))]
    for top in SOURCE_DIRS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if d != "node_modules"]
            for name in files:
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                if not name.endswith(SOURCE_SUFFIXES) or rel.startswith("page/package"):
                    continue
                text = read(path)
                for literal in literals:
                    for match in literal.finditer(text):
                        line = text.count("\n", 0, match.start()) + 1
                        findings.append(f"{rel}:{line} writes out {match.group(0)} (take it from the build)")
    return findings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--generated", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--home", required=True, help="WxH/MINWxMINH")
    args = parser.parse_args()
    home = [int(n) for n in re.split(r"[x/]", args.home)]

    findings = []
    for where, found in package_versions(args.root).items():
        if found != args.version:
            findings.append(f"{where} says version {found}, the build says {args.version}")
    findings += readme_findings(args.root, args.version, args.identifier)
    findings += generated_findings(args.generated, args.version, args.identifier, home)
    findings += source_findings(args.root, args.version, args.identifier)
    for finding in findings:
        print(finding)
    if findings:
        sys.exit(1)
    print(f"version {args.version}, identifier {args.identifier} and the home size agree everywhere")


if __name__ == "__main__":
    main()
