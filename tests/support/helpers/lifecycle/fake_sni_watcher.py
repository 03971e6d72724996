#!/usr/bin/python3
"""A StatusNotifierWatcher for tests, which also plays the tray host.

Prints one JSON object per line on standard output:
  {"event": "ready"}                              the watcher name is owned
  {"event": "registered", "service": S, "sender": B}
  {"event": "props", "value": {...}}              answer to "props"
  {"event": "layout", "items": [{"id": N, "label": L, ...}]}
  {"event": "rejected"}                           with --reject
  {"event": "held"}                               with --hold
  {"event": "done", "command": C}                 a method call returned
  {"event": "error", "command": C, "message": M}
Commands on standard input, one per line:
  props | layout | activate | secondary | click <dbusmenu id> | exit
With --reject, RegisterStatusNotifierItem answers an error; with --hold it
answers nothing (the item then waits for its call's time-out).
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

reject = "--reject" in sys.argv
hold = "--hold" in sys.argv
held = []  # unanswered registrations, kept so that none is answered
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()
items = []  # (bus name, object path)


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        if hold:
            held.append(invocation)
            say({"event": "held"})
            return
        if reject:
            invocation.return_dbus_error("org.kde.StatusNotifierWatcher.Error.Refused", "refused")
            say({"event": "rejected"})
            return
        service = params.unpack()[0]
        name, obj = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        items.append((name, obj))
        invocation.return_value(None)
        conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        say({"event": "registered", "service": service, "sender": sender})
    else:
        invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [n + o for n, o in items])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)


def call(name, path, iface, method, args, command, on_reply=None):
    def done(conn, res):
        try:
            reply = conn.call_finish(res)
        except GLib.Error as e:
            say({"event": "error", "command": command, "message": e.message})
            return
        if on_reply:
            on_reply(reply.unpack())
        else:
            say({"event": "done", "command": command})

    bus.call(name, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None, done)


def layout_items(node):
    out = []
    for child in node[2]:
        cid, props, _ = child
        entry = {"id": cid}
        entry.update(props)
        out.append(entry)
    return out


def on_command(line):
    words = line.split()
    if not words:
        return
    if words[0] == "exit":
        loop.quit()
        return
    if not items:
        say({"event": "error", "command": words[0], "message": "no item registered"})
        return
    name, path = items[-1]
    item = "org.kde.StatusNotifierItem"
    if words[0] == "props":
        call(name, path, "org.freedesktop.DBus.Properties", "GetAll", GLib.Variant("(s)", (item,)), "props",
             lambda r: say({"event": "props", "value": r[0]}))
    elif words[0] == "activate":
        call(name, path, item, "Activate", GLib.Variant("(ii)", (10, 20)), "activate")
    elif words[0] == "secondary":
        call(name, path, item, "SecondaryActivate", GLib.Variant("(ii)", (10, 20)), "secondary")
    elif words[0] in ("layout", "click"):
        def with_menu(reply):
            menu = reply[0]
            if words[0] == "layout":
                call(name, menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                     "layout", lambda r: say({"event": "layout", "items": layout_items(r[1])}))
            else:
                call(name, menu, "com.canonical.dbusmenu", "Event",
                     GLib.Variant("(isvu)", (int(words[1]), "clicked", GLib.Variant("i", 0), 0)), "click")
        call(name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (item, "Menu")),
             "menu", with_menu)


def on_stdin(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    on_command(line)
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_stdin)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                               lambda c, n: say({"event": "ready"}), lambda c, n: say({"event": "lost"}))
loop.run()
