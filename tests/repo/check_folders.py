#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""docs/folders.md describes every folder git tracks, and only folders that exist.

A row of the page's table names a folder (`gen1/`) or a file (`build.sh`). A
folder with no row of its own is described when the row of its nearest listed
ancestor names it by its path from there: `include/vessaro`, or a file in it,
`include/vessaro/Vessaro.h`. A folder that only groups others (`platform/`) is
described by their rows.

    check_folders.py <repository>
"""
import re
import subprocess
import sys
from pathlib import Path, PurePosixPath

ROW = re.compile(r"^\| `([^`]+)` \|(.*)\|\s*$")
NAMED = re.compile(r"`([^`]+)`")


def tracked_folders(repo: Path) -> set[str]:
    files = subprocess.run(["git", "-C", str(repo), "ls-files"], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    folders = set()
    for file in files:
        for parent in PurePosixPath(file).parents:
            if str(parent) != ".":
                folders.add(str(parent))
    return folders


def described(folder: str, rows: dict[str, str]) -> bool:
    if any(name.startswith(folder + "/") for name in rows):
        return True
    path = PurePosixPath(folder)
    for ancestor in path.parents:
        row = rows.get(str(ancestor) + "/")
        if row is None:
            continue
        rel = str(path.relative_to(ancestor))
        return any(name.rstrip("/") == rel or name.startswith(rel + "/")
                   for name in NAMED.findall(row))
    return False


def main() -> int:
    repo = Path(sys.argv[1])
    if not (repo / ".git").exists():
        print("not a git checkout: nothing to check")
        return 0
    page = repo / "docs" / "folders.md"
    rows = {}
    for line in page.read_text(encoding="utf-8").splitlines():
        match = ROW.match(line)
        if match:
            rows[match.group(1)] = match.group(2)
    folders = tracked_folders(repo)
    missing = sorted(f for f in folders if not described(f, rows))
    stale = sorted(name for name in rows
                   if not (name.rstrip("/") in folders if name.endswith("/")
                           else (repo / name).is_file()))
    if missing:
        print("docs/folders.md does not describe these folders. Give each a row, "
              "or name it by its path in the row of the folder above it:")
        print("".join(f"  {f}/\n" for f in missing), end="")
    if stale:
        print("docs/folders.md has rows for what the repository no longer holds. "
              "Remove or rename them:")
        print("".join(f"  {name}\n" for name in stale), end="")
    return 1 if missing or stale else 0


if __name__ == "__main__":
    sys.exit(main())
