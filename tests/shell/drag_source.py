"""A small window that offers one URI for dragging (as a file manager or a browser would).

    drag_source.py <uri>

Prints "ready" once shown and "end" when a drag has ended. Needs python3-gi with GTK 3.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk


def main():
    uri = sys.argv[1]
    window = Gtk.Window(title="drag source")
    window.set_default_size(200, 120)
    window.move(0, 0)
    button = Gtk.Button(label="drag me")
    button.drag_source_set(
        Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK | Gdk.DragAction.MOVE
    )
    button.drag_source_add_uri_targets()
    button.drag_source_add_text_targets()

    def on_get(widget, context, data, info, time):
        if data.get_target().name() == "text/uri-list":
            data.set_uris([uri])
        else:
            data.set_text(uri, -1)

    button.connect("drag-data-get", on_get)
    button.connect("drag-end", lambda *a: print("end", flush=True))
    window.add(button)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    print("ready", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
