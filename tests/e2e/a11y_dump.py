"""Prints the accessibility tree of every application on the display as JSON lines.

Run with an interpreter that has PyGObject and the AT-SPI typelib; the harness
finds one. Each line: {"app", "depth", "role", "name", "text"}.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 40


def text_of(node):
    # Accessible carries the Text interface's methods; nodes without it raise.
    try:
        return node.get_text(0, node.get_character_count()) or ""
    except Exception:
        return ""


def walk(app_name, node, depth):
    try:
        role, name = node.get_role_name(), node.get_name()
    except Exception:
        return
    print(json.dumps({"app": app_name, "depth": depth, "role": role, "name": name,
                      "text": text_of(node)}, ensure_ascii=False))
    if depth >= MAX_DEPTH:
        return
    for i in range(node.get_child_count()):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            walk(app_name, child, depth + 1)


def main():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            name = app.get_name()
        except Exception:
            continue
        walk(name, app, 0)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
