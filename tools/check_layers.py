#!/usr/bin/env python3
"""Refuses an #include, in either form, that reaches a higher layer than the
file it is in.

The program's code is in layers, one folder each, from the bottom: pe (the
version reader, on the framework's core alone), platform, install, look,
panels, ui, app. A layer may include its own headers and those of the layers
below it. The test build links each layer's library on its own, with only the
layers below, so that a call upwards fails to link; this check names an
upward include by its line before that.

Usage: check_layers.py [ROOT]   (ROOT: the source tree; the default is this
file's project). Exit 0 when every include points down or sideways, 1 with
one line per include that does not.
"""
import pathlib
import re
import sys

LAYERS = ["pe", "platform", "install", "look", "panels", "ui", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)


def problems(root: pathlib.Path):
    rank = {name: i for i, name in enumerate(LAYERS)}
    top_of = root.resolve()
    for layer in LAYERS:
        for source in sorted((root / layer).rglob("*")):
            if source.suffix not in (".h", ".cpp", ".hpp", ".c"):
                continue
            text = source.read_text(errors="replace")
            for match in INCLUDE.finditer(text):
                written = match.group(1) or match.group(2)
                line = text.count("\n", 0, match.start()) + 1
                where = f"{source.relative_to(root)}:{line}"
                # Either form may be found beside the file or from the top of
                # the tree, whichever include paths a build adds: both are
                # checked, and the first that reaches out of place is named.
                for base in (source.parent, root):
                    target = (base / written).resolve()
                    try:
                        top = target.relative_to(top_of).parts[0]
                    except (ValueError, IndexError):
                        continue        # outside the tree: generated or system headers
                    if top not in rank:
                        if base == source.parent or target.exists():
                            yield f"{where}: includes {written}, which is in no layer"
                            break
                    elif rank[top] > rank[layer]:
                        yield f"{where}: {layer} includes {written}, from the higher layer {top}"
                        break


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = list(problems(root))
    for p in found:
        print(p)
    if found:
        print(f"{len(found)} include(s) reach upwards; layers from the bottom: {', '.join(LAYERS)}")
        return 1
    print("Every include points to its own layer or one below: " + " < ".join(LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
