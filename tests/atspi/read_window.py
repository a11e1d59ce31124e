#!/usr/bin/python3
"""Reads the program's window through the accessibility bus, as a screen
reader does, and prints what it found as JSON on standard output.

  read_window.py tree
      every node of the main window: name, role, description, states,
      interfaces, and the text and value where the node offers them
  read_window.py press NAME
      presses the push button called NAME (its "Press" action)
  read_window.py listen [--press NAME] [--keys KEY...] --want WHAT... [--settle S]
      listens to name, text, value and focus events; presses NAME and/or
      types the keys (xdotool key names); stops once a name change has come
      from a node described as each WHAT (or, for "menu item", a menu item
      has taken the focus), then listens S seconds more; prints the events

Each command waits at most --timeout seconds (default 15) for the program
to appear and for what it wants. The exit status is 0 when all went well,
2 when something did not turn up in time.
"""

import argparse
import json
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

APP_NAME = "Internet Vimble"
WINDOW_NAME = "Internet Vimble - 2.0"


def find_window(timeout):
    """The main window's frame, waiting for the program to appear."""
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or app.name != APP_NAME:
                continue
            for window in app:
                if window is not None and window.name == WINDOW_NAME:
                    return window
        if time.monotonic() > deadline:
            return None
        time.sleep(0.1)


def interfaces(node):
    try:
        return sorted(pyatspi.listInterfaces(node))
    except Exception:  # a node that went away while being read
        return []


def describe(node):
    found = interfaces(node)
    item = {
        "name": node.name,
        "role": node.getRoleName(),
        "description": node.description,
        "states": sorted(pyatspi.stateToString(s) for s in node.getState().getStates()),
        "interfaces": found,
    }
    if "Text" in found:
        item["text"] = node.queryText().getText(0, -1)
    if "Value" in found:
        item["value"] = node.queryValue().currentValue
    if "Component" in found:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        item["extents"] = [box.x, box.y, box.width, box.height]
    return item


def walk(node, out):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        out.append(describe(child))
        walk(child, out)


def event_data(value):
    """An event's data as JSON: a text or a number as it is, anything else
    (a node, nothing) as null."""
    return value if isinstance(value, (str, int, float)) else None


def find_button(window, name):
    return pyatspi.findDescendant(
        window, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == name)


def listen(window, args):
    events = []
    wanted = set(args.want)
    seen = set()
    loop = GLib.MainLoop()
    state = {"done_at": None, "timed_out": False}

    def on_event(event):
        source = event.source
        try:
            item = {
                "type": event.type,
                "name": source.name,
                "role": source.getRoleName(),
                "description": source.description,
                "detail1": event.detail1,
                "data": event_data(event.any_data),
            }
        except Exception:
            return
        events.append(item)
        if event.type.startswith("object:property-change:accessible-name"):
            seen.add(item["description"])
        if (event.type.startswith("object:state-changed:focused") and event.detail1 == 1
                and item["role"] == "menu item"):
            seen.add("menu item")
        if wanted <= seen and state["done_at"] is None:
            state["done_at"] = time.monotonic()
            GLib.timeout_add(int(args.settle * 1000), loop.quit)

    kinds = ["object:property-change:accessible-name", "object:property-change:accessible-value",
             "object:text-changed", "object:state-changed:focused"]
    for kind in kinds:
        pyatspi.Registry.registerEventListener(on_event, kind)

    def act():
        if args.press:
            button = find_button(window, args.press)
            if button is None:
                print("no button " + args.press, file=sys.stderr)
                loop.quit()
                return False
            button.queryAction().doAction(0)
        for key in args.keys or []:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
            time.sleep(0.15)
        return False

    def give_up():
        state["timed_out"] = True
        loop.quit()
        return False

    # The program learns of new listeners over the bus: give it a moment.
    GLib.timeout_add(400, act)
    GLib.timeout_add(int(args.timeout * 1000), give_up)
    loop.run()
    for kind in kinds:
        pyatspi.Registry.deregisterEventListener(on_event, kind)
    print(json.dumps({"events": events, "missing": sorted(wanted - seen)}))
    return 2 if wanted - seen else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["tree", "press", "listen"])
    parser.add_argument("name", nargs="?")
    parser.add_argument("--press")
    parser.add_argument("--keys", nargs="*")
    parser.add_argument("--want", nargs="*", default=[])
    parser.add_argument("--settle", type=float, default=0.0)
    parser.add_argument("--timeout", type=float, default=15.0)
    args = parser.parse_args()

    window = find_window(args.timeout)
    if window is None:
        print(json.dumps({"error": "the program's window did not appear"}))
        return 2
    if args.command == "tree":
        nodes = [describe(window)]
        walk(window, nodes)
        print(json.dumps(nodes))
        return 0
    if args.command == "press":
        button = find_button(window, args.name)
        if button is None:
            print(json.dumps({"error": "no button " + str(args.name)}))
            return 2
        button.queryAction().doAction(0)
        print(json.dumps({"pressed": args.name}))
        return 0
    return listen(window, args)


if __name__ == "__main__":
    sys.exit(main())
