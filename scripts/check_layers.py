#!/usr/bin/env python3
"""Checks that the folders of src/ include one another in one direction only: a file includes
only headers of its own folder or of folders listed before it in the order that ARCHITECTURE.md
states on its line "... `a` < `b` < ...". A file's folder is the longest listed folder its path
lies in. Prints each include that points the wrong way, and exits 1 if there is any.

    scripts/check_layers.py [ROOT]
"""
import pathlib
import re
import sys


def layer_order(architecture: str) -> list[str]:
    # The first paragraph that names the folders joined by "<".
    text = " ".join(architecture.split())
    match = re.search(r"`[\w/]+`(?:\s*<\s*`[\w/]+`)+", text)
    if not match:
        sys.exit("ARCHITECTURE.md states no folder order (`a` < `b` < ...)")
    return re.findall(r"`([\w/]+)`", match.group(0))


def folder_of(path: str, folders: list[str]) -> str | None:
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    folders = layer_order((root / "ARCHITECTURE.md").read_text(encoding="utf-8"))
    rank = {folder: i for i, folder in enumerate(folders)}
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    wrong = []
    src = root / "src"
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        relative = file.relative_to(src).as_posix()
        own = folder_of(relative, folders)
        if own is None:
            wrong.append(f"{relative}: lies in no folder of the order {folders}")
            continue
        for target in include.findall(file.read_text(encoding="utf-8")):
            theirs = folder_of(target, folders)
            if theirs is None:
                wrong.append(f"{relative}: includes \"{target}\", in no folder of the order")
            elif rank[theirs] > rank[own]:
                wrong.append(f"{relative} ({own}) includes \"{target}\" ({theirs}), a later folder")
    for line in wrong:
        print(line)
    print(f"layers: {len(wrong)} includes against the order {' < '.join(folders)}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
