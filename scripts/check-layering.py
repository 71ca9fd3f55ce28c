#!/usr/bin/env python3
"""Checks the layering of the engine's code (docs/platform.md, "Layers and dependencies").

Fails, naming file and line, on:
  - a cycle in the folder include graph of the engine folders;
  - an include of host/ from a subsystem anywhere but its adapter (ADAPTERS below), the
    one file of a subsystem that may see the whole engine object;
  - operating-system calls outside platform/: dlopen, fopen, std::filesystem, getenv and
    localtime anywhere, std::thread outside the thread owners (graphics/workers.*, the
    host's frame thread), iconv outside core/.
tools/, tests/, bench/, fuzz/ and updater/ are not engine code and are not checked.

Usage: scripts/check-layering.py [SOURCE_DIR]   (default: the folder above this script)
"""

import os
import re
import sys

# The engine folders, lowest first.
FOLDERS = ["core", "platform", "devsupport", "savedata", "storage", "script", "graphics", "sound",
           "desktop", "imaging", "host"]
EXTENSIONS = (".cpp", ".h", ".inc")
# The adapter of each subsystem: its start-up and frame hooks and the accessors through
# which its other files reach their state and the shared services.
ADAPTERS = {
    "storage": "storage/engine_hooks.cpp",
    "script": "script/engine_hooks.cpp",
    "savedata": "savedata/engine_hooks.cpp",
    "graphics": "graphics/graphics.cpp",
    "sound": "sound/sound.cpp",
    "desktop": "desktop/desktop.cpp",
    "imaging": "imaging/engine_hooks.cpp",
}
THREAD_OWNERS = ("graphics/workers.", "host/frame_thread.")

# (pattern, what it is, folders where it belongs, files where it belongs)
SYSTEM_CALLS = [
    (re.compile(r"\bdlopen\b"), "dlopen", ("platform",), ()),
    (re.compile(r"\bfopen\b"), "fopen", ("platform",), ()),
    (re.compile(r"\bstd::filesystem\b|<filesystem>"), "std::filesystem", ("platform",), ()),
    (re.compile(r"(?<!platform::)\b(secure_)?getenv\b"), "getenv", ("platform",), ()),
    (re.compile(r"\blocaltime(_r|_s)?\b"), "localtime", ("platform",), ()),
    (re.compile(r"\bstd::j?thread\b"), "std::thread", ("platform",), THREAD_OWNERS),
    (re.compile(r"\biconv(_open|_close)?\b|<iconv\.h>"), "iconv", ("core",), ()),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def strip_comments_and_strings(text):
    """Blanks comments and string/char literals, keeping line breaks (and #include lines)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            j = text.find(")" + delim + '"', open_paren)
            j = n if j < 0 else j + len(delim) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            # An #include "..." keeps its name: includes are read from the raw lines.
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def engine_files(root):
    for folder in FOLDERS:
        base = os.path.join(root, folder)
        for dirpath, _, names in os.walk(base):
            for name in sorted(names):
                if name.endswith(EXTENSIONS):
                    path = os.path.join(dirpath, name)
                    yield folder, os.path.relpath(path, root).replace(os.sep, "/")


def find_cycles(edges):
    """Strongly connected components with more than one folder (Tarjan)."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                result.append(sorted(component, key=FOLDERS.index))

    for v in FOLDERS:
        if v not in index:
            visit(v)
    return result


def check(root):
    problems = []
    edges = {}      # folder -> {folder: [(file, line)]}
    for folder, rel in engine_files(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            raw = f.read()
        lines = raw.split("\n")
        is_adapter = ADAPTERS.get(folder) == rel
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1).split("/", 1)[0]
            if target not in FOLDERS or target == folder or "/" not in m.group(1):
                continue
            if target == "host" and folder != "host":
                if not is_adapter:
                    adapter = ADAPTERS.get(folder, "no file of " + folder + "/")
                    problems.append(f"{rel}:{number}: includes {m.group(1)}; only {adapter} may see the "
                                    f"engine object (use the subsystem's accessors or hooks)")
                continue
            if is_adapter:
                continue
            edges.setdefault(folder, {}).setdefault(target, []).append((rel, number))
        code = strip_comments_and_strings(raw).split("\n")
        for number, line in enumerate(code, 1):
            for pattern, what, home_folders, home_files in SYSTEM_CALLS:
                if folder in home_folders or rel.startswith(home_files):
                    continue
                if pattern.search(line):
                    where = " or ".join([f + "/" for f in home_folders] + [f + "*" for f in home_files])
                    problems.append(f"{rel}:{number}: {what} outside {where}: {lines[number - 1].strip()}")
    for component in find_cycles({a: set(b) for a, b in edges.items()}):
        members = set(component)
        problems.append("include cycle between " + ", ".join(f + "/" for f in component) + ":")
        for a in component:
            for b, sites in sorted(edges.get(a, {}).items()):
                if b in members:
                    for rel, number in sites:
                        problems.append(f"  {rel}:{number}: {a}/ includes {b}/")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    if problems:
        print("check-layering: the engine's layering is broken:", file=sys.stderr)
        for p in problems:
            print(p, file=sys.stderr)
        return 1
    print("check-layering: include graph acyclic, host reached only through adapters, "
          "system calls only in platform/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
