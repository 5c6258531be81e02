#!/usr/bin/python3
"""A notification service that records what it is asked to show.

Owns org.freedesktop.Notifications on the session bus given in DBUS_SESSION_BUS_ADDRESS and
appends one JSON line per Notify call to the file named on the command line. While a file
named like it with ".hang" added exists, Notify calls are recorded and never answered, as a
hung service does. While one named with ".show" added exists (the demo's tour makes it), each
notification is also drawn as the desktop would, a pop-up titled "Notification: <summary>" in
the top right corner of the screen, until it is clicked or closed. Runs with the system's
python3, which carries the GObject bindings.
"""
import json
import os
import sys
import time

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def main():
    record_path = sys.argv[1]
    record = open(record_path, "a", buffering=1)
    next_id = [0]
    held = []
    popups = {}  # notification id -> its drawn window

    def draw(number, app_name, summary, body):
        from card import card
        window = card("Notification: " + summary, app_name or "Notification",
                      [line for line in (summary, body) if line], popup=True)
        window.connect("button-press-event", lambda *args: window.destroy())
        window.connect("destroy", lambda *args: popups.pop(number, None))
        popups[number] = window
        window.show_all()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("e2e-recorder", "zanvo", "1", "1.2")))
        elif method == "Notify":
            hanging = os.path.exists(record_path + ".hang")
            app_name, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            next_id[0] += 1
            record.write(json.dumps({
                "id": next_id[0], "app_name": app_name, "replaces_id": replaces, "icon": icon,
                "summary": summary, "body": body, "actions": actions,
                "hints": sorted(hints.keys()), "timeout": timeout, "time": time.time(),
                "answered": not hanging,
            }) + "\n")
            if os.path.exists(record_path + ".show"):
                draw(next_id[0], app_name, summary, body)
            if hanging:
                held.append(invocation)  # kept, so the caller only ever gets its time-out
            else:
                invocation.return_value(GLib.Variant("(u)", (next_id[0],)))
        elif method == "CloseNotification":
            window = popups.get(params.unpack()[0])
            if window is not None:
                window.destroy()
            invocation.return_value(None)

    def on_bus(connection, name):
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0],
                                   on_call, None, None)

    def on_name(connection, name):
        print("ready", flush=True)

    def on_lost(connection, name):
        print("name lost", file=sys.stderr, flush=True)
        sys.exit(1)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
