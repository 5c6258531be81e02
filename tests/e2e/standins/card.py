"""The small window a stand-in shows, so that a screenshot proves what it was given.

Used by browser.py (as the browser, or the mail program for a mailto: address) and by
notifications.py (as the desktop's notification pop-up) when a run asks them to show
themselves, as the demo does. Needs the system's python3 with GTK's GObject bindings.
"""
import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

# Light card, blue heading: nothing on the stand-in pages looks like it.
STYLE = b"""
.standin-card { background-color: #f5f3ec; border: 1px solid #2457c5; }
.standin-heading { background-color: #2457c5; color: #ffffff; padding: 8px 14px;
                   font-weight: bold; font-size: 14px; }
.standin-text { color: #0d0e0d; padding: 12px 14px; font-size: 15px; }
"""
WIDTH = 520
MARGIN = 16


def _style():
    provider = Gtk.CssProvider()
    provider.load_from_data(STYLE)
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), provider,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)


def card(title, heading, lines, popup=False):
    """A window titled `title` showing `heading` over `lines`, not shown yet.

    A plain card is an application's window, centred on the screen. A pop-up is the
    notification kind: no frame, never takes the focus, kept above, in the top right corner."""
    _style()
    window = Gtk.Window(title=title)
    window.get_style_context().add_class("standin-card")
    window.set_default_size(WIDTH, -1)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    head = Gtk.Label(label=heading, xalign=0)
    head.get_style_context().add_class("standin-heading")
    box.pack_start(head, False, False, 0)
    for line in lines:
        label = Gtk.Label(label=line, xalign=0, selectable=False)
        label.set_line_wrap(True)
        label.set_max_width_chars(60)
        label.get_style_context().add_class("standin-text")
        box.pack_start(label, False, False, 0)
    window.add(box)
    if popup:
        window.set_decorated(False)
        window.set_accept_focus(False)
        window.set_focus_on_map(False)
        window.set_keep_above(True)
        window.set_skip_taskbar_hint(True)
        window.set_type_hint(Gdk.WindowTypeHint.NOTIFICATION)
        window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)  # a click dismisses it
        screen = Gdk.Screen.get_default()
        window.move(screen.get_width() - WIDTH - MARGIN, MARGIN)
    else:
        window.set_position(Gtk.WindowPosition.CENTER)
    return window
