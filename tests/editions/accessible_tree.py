#!/usr/bin/python3
"""What a screen reader finds in the programs on the desktop, through the accessibility bus
(AT-SPI) of the session bus: one line per accessible object, its role and its name, tab
between, parents before children.

    accessible_tree.py              the whole tree of every application
    accessible_tree.py enable       starts the accessibility bus and says a screen reader runs,
                                    as one does, so that programs started afterwards join it
    accessible_tree.py press NAME   presses the push button named NAME (its first action)
"""
import sys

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


def main(arguments):
    if arguments == ["enable"]:
        session = dbus.SessionBus()
        status = session.get_object("org.a11y.Bus", "/org/a11y/bus")
        status.Set("org.a11y.Status", "IsEnabled", dbus.Boolean(True), dbus_interface=PROPERTIES)
        a11y_bus()
        return 0
    bus = a11y_bus()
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
