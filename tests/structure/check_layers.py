#!/usr/bin/env python3
"""Fails on an #include that points up the layers of app/ (or across features).

Layers, lowest first; a file may include its own layer and those below:
  1 core, models, interchange   values, rules and file formats; no I/O of their own
  2 services, platform          infrastructure clients: backend session, page fetcher,
                                encryption, desktop services
  3 theme                       the theme's state (reads and keeps preferences)
  4 repositories                the backend's tables, built once and handed out
  5 usecases                    work across repositories (quick save, import, export)
  6 screen_kit                  what screen controllers stand on
  7 features                    one folder per screen; a feature includes no other
  8 shell, cli                  start-up and composition: may include anything
The Supabase client (lib/) lies below all of them.

Usage: check_layers.py [APP_DIR]   (default: the app/ beside this script's tests/)
"""
import os
import re
import sys

RANKS = {
    "core": 1, "models": 1, "interchange": 1,
    "services": 2, "platform": 2,
    "theme": 3,
    "repositories": 4,
    "usecases": 5,
    "screen_kit": 6,
    "features": 7,
    "shell": 8, "cli": 8,
}
INCLUDE = re.compile(r'\s*#\s*include\s+"([a-z_]+)/([^"]+)"')


def violations(app_dir):
    found = []
    for folder, _, files in os.walk(app_dir):
        relative = os.path.relpath(folder, app_dir).split(os.sep)
        layer = relative[0]
        if layer not in RANKS:
            continue
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match or match.group(1) not in RANKS:
                        continue
                    target = match.group(1)
                    upward = RANKS[target] > RANKS[layer]
                    across = (layer == target == "features" and len(relative) > 1
                              and match.group(2).split("/")[0] != relative[1])
                    if upward or across:
                        why = "another feature" if across else f"a higher layer ({target})"
                        found.append(f"{os.path.relpath(path, app_dir)}:{number}: {layer} includes {why}: "
                                     f"{target}/{match.group(2)}")
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    app_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "app")
    found = violations(app_dir)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) point up the layers; move what both sides need down.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
