#!/usr/bin/python3
"""What a screen reader finds in the programs on the desktop, through the accessibility bus
(AT-SPI) of the session bus: one line per accessible object, its role and its name, tab
between, parents before children.

    accessible_tree.py              the whole tree of every application
    accessible_tree.py enable       starts the accessibility bus and says a screen reader runs,
                                    as one does, so that programs started afterwards join it
    accessible_tree.py press NAME   presses the push button named NAME (its first action)
    accessible_tree.py window NAME  the tree of the top-level window named NAME only
    accessible_tree.py text NAME    the text of the object named NAME (its text interface)
    accessible_tree.py changes NAME SECONDS
                                    listens as a screen reader does for SECONDS and prints
                                    each text the object named NAME announces (text-changed
                                    events, inserted text), one a line: time in ms, tab, text
"""
import re
import subprocess
import sys
import time

import dbus
import dbus.bus
import dbus.exceptions

ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"


def a11y_bus():
    session = dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
        dbus_interface="org.a11y.Bus")
    return dbus.bus.BusConnection(address)


def walk(bus, name, path):
    node = bus.get_object(name, path, introspect=False)
    try:
        role = str(node.GetRoleName(dbus_interface=ACCESSIBLE))
        label = str(node.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES))
        children = node.GetChildren(dbus_interface=ACCESSIBLE)
    except dbus.exceptions.DBusException:
        return  # gone while the tree was walked (a popup closed, a box answered)
    yield node, role, label
    for child_name, child_path in children:
        yield from walk(bus, child_name, child_path)


def everything(bus):
    root = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                          introspect=False)
    for app_name, app_path in root.GetChildren(dbus_interface=ACCESSIBLE):
        yield from walk(bus, app_name, app_path)


def named(bus, name):
    for node, _, label in everything(bus):
        if label == name:
            return node
    print(f"no object named {name!r}", file=sys.stderr)
    sys.exit(1)


def text_of(node):
    return str(node.GetText(0, -1, dbus_interface="org.a11y.atspi.Text"))


STRING = re.compile(r'^\s*(?:variant\s+)?string "(.*)"$')


def changes(bus, address, name, seconds):
    """Registers for text changes as a screen reader does (the program sends them only while
    someone listens) and reads the bus meanwhile with dbus-monitor."""
    node = named(bus, name)
    rule = ("type='signal',interface='org.a11y.atspi.Event.Object',member='TextChanged',"
            f"path='{node.object_path}'")
    monitor = subprocess.Popen(["dbus-monitor", "--address", address, rule],
                               stdout=subprocess.PIPE, text=True, bufsize=1)
    registry = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                              introspect=False)
    registry.RegisterEvent("object:text-changed", dbus.Array([], signature="s"), "",
                           dbus_interface="org.a11y.atspi.Registry")
    start = time.monotonic()
    end = start + seconds
    strings = []
    try:
        import select
        while time.monotonic() < end:
            ready, _, _ = select.select([monitor.stdout], [], [], end - time.monotonic())
            if not ready:
                break
            line = monitor.stdout.readline()
            if not line:
                break
            if line.startswith("signal "):
                strings = []
                continue
            match = STRING.match(line.rstrip("\n"))
            if match:
                strings.append(match.group(1))
                # kind ("insert" or "delete") first, then the text itself
                if len(strings) == 2 and strings[0] == "insert":
                    elapsed = int((time.monotonic() - start) * 1000)
                    print(f"{elapsed}\t{strings[1]}", flush=True)
    finally:
        monitor.terminate()
        monitor.wait()


def main(arguments):
    if arguments == ["enable"]:
        session = dbus.SessionBus()
        status = session.get_object("org.a11y.Bus", "/org/a11y/bus")
        status.Set("org.a11y.Status", "IsEnabled", dbus.Boolean(True), dbus_interface=PROPERTIES)
        a11y_bus()
        return 0
    bus = a11y_bus()
    if len(arguments) == 2 and arguments[0] == "window":
        root = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                              introspect=False)
        for app_name, app_path in root.GetChildren(dbus_interface=ACCESSIBLE):
            app = bus.get_object(app_name, app_path, introspect=False)
            for name, path in app.GetChildren(dbus_interface=ACCESSIBLE):
                top = bus.get_object(name, path, introspect=False)
                if str(top.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES)) == arguments[1]:
                    for _, role, label in walk(bus, name, path):
                        print(f"{role}\t{label}")
        return 0
    if len(arguments) == 2 and arguments[0] == "text":
        print(text_of(named(bus, arguments[1])))
        return 0
    if len(arguments) == 3 and arguments[0] == "changes":
        session = dbus.SessionBus()
        address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
            dbus_interface="org.a11y.Bus")
        changes(bus, str(address), arguments[1], float(arguments[2]))
        return 0
    if len(arguments) == 2 and arguments[0] == "press":
        for node, role, label in everything(bus):
            if role == "push button" and label == arguments[1]:
                node.DoAction(0, dbus_interface="org.a11y.atspi.Action")
                return 0
        print(f"no push button named {arguments[1]!r}", file=sys.stderr)
        return 1
    if arguments:
        print(__doc__, file=sys.stderr)
        return 2
    for _, role, label in everything(bus):
        print(f"{role}\t{label}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
