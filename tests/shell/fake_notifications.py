"""A notification server on the session bus that records each Notify call as a JSON line.

    fake_notifications.py <log file> <capability>...

Stands in for a server with other capabilities than the desktop's own daemon (for instance one
that shows bodies as plain text). Needs python3-gi.
"""

import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""


def main():
    log_path, caps = sys.argv[1], sys.argv[2:]
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    counter = [0]

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (caps,)))
        elif method == "Notify":
            app, _, _, summary, body = params.unpack()[:5]
            with open(log_path, "a") as f:
                f.write(json.dumps({"app": app, "summary": summary, "body": body}) + "\n")
            counter[0] += 1
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "kestrova-tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_bus(connection, name):
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def on_name(connection, name):
        print("ready", flush=True)

    Gio.bus_own_name(
        Gio.BusType.SESSION,
        "org.freedesktop.Notifications",
        Gio.BusNameOwnerFlags.NONE,
        on_bus,
        on_name,
        lambda *a: sys.exit(1),
    )
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
