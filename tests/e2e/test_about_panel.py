"""The About panel, opened from the application menu as a user does, shows the program's own
icon above its name, from a copy that was never installed (the build folder): no icon theme
on this desktop knows the program, so whatever the panel draws comes from the program itself.
"""
import os
import re
import subprocess

from harness import waiting
from harness.world import CONVERT

E2E_DIR = os.path.dirname(os.path.abspath(__file__))
ICON = os.path.join(os.path.dirname(os.path.dirname(E2E_DIR)), "icons", "app", "128x128.png")
INK = "#0d0e0d"  # the icon's dark square, a colour no part of the panel's theme uses


def magick(*args):
    return subprocess.run([CONVERT] + list(args), check=True, capture_output=True, text=True,
                          timeout=60).stdout.strip()


def window_box(w, wid):
    info = subprocess.run(["xwininfo", "-id", wid], env=w.env.child_env(), check=True,
                          capture_output=True, text=True, timeout=30).stdout
    box = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):"
                          r"\s*(-?\d+)", info, re.M))
    return (int(box["Absolute upper-left X"]), int(box["Absolute upper-left Y"]),
            int(box["Width"]), int(box["Height"]))


def ink_box(png):
    """The bounding box (x, y, width, height) of the icon's dark colour in a picture, or None."""
    # Everything but that colour turns white; the trim leaves the box of what stays.
    out = magick(png, "-fuzz", "2%", "-fill", "white", "+opaque", INK, "-format", "%@", "info:")
    m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)$", out)
    if not m or (int(m.group(1)), int(m.group(2))) == (0, 0) or out.startswith("1x1+"):
        return None
    width, height, x, y = (int(v) for v in m.groups())
    return x, y, width, height


def check_about_from_the_menu_shows_the_programs_icon(w):
    shell = w.start_shell()
    main = shell.window()
    w.xdotool("windowactivate", "--sync", main, check=False)
    # F10 opens the application menu; its first item is About.
    w.xdotool("key", "F10")
    waiting.until(lambda: [x for x in w.visible_windows(shell.pid) if x != main], 30,
                  "the application menu to open")

    def about_window():
        for wid in w.visible_windows(shell.pid):
            if w.xdotool("getwindowname", wid, check=False).strip() == "About Zanvo":
                return wid
        return None

    def choose_about():
        # Keys that come before the menu has taken the keyboard are lost: pressed again
        # while the panel has not appeared.
        w.xdotool("key", "Home", "Return")
        try:
            return waiting.until(about_window, 5, "the About panel")
        except waiting.Timeout:
            return None
    about = waiting.until(choose_about, 60, "the About panel to open from the menu")

    # The panel's own area, cut from the screen once it has been drawn.
    x, y, width, height = window_box(w, about)
    panel = os.path.join(w.artifacts, "about-panel.png")

    def drawn():
        magick(w.screenshot("about"), "-crop", "%dx%d+%d+%d" % (width, height, x, y),
               "+repage", panel)
        return ink_box(panel)
    box = waiting.until(drawn, 30, "the icon's dark square in the About panel", interval=0.5)

    # The icon at its own size, pixel for pixel: the artwork laid on the panel's background
    # (sampled just left of it, where its transparent corner shows) matches what is drawn.
    ix, iy, iw, ih = box
    assert (iw, ih) == (128, 128), "the dark area of the panel is %dx%d at %d,%d" % (iw, ih, ix, iy)
    background = w.pixel(panel, max(ix - 4, 0), iy + ih // 2)
    expected = os.path.join(w.artifacts, "about-icon-expected.png")
    magick(ICON, "-background", background, "-flatten", expected)
    drawn_icon = os.path.join(w.artifacts, "about-icon-drawn.png")
    magick(panel, "-crop", "%dx%d+%d+%d" % (iw, ih, ix, iy), "+repage", drawn_icon)
    done = subprocess.run(["compare", "-metric", "AE", "-fuzz", "6%", drawn_icon, expected,
                           "null:"], capture_output=True, text=True, timeout=60)
    differing = float(done.stderr.split()[0])
    assert differing <= 0.01 * iw * ih, \
        "%d of the icon's pixels differ from the artwork (see %s)" % (differing, drawn_icon)

    # The panel closes as usual, and the program goes on.
    w.xdotool("windowactivate", "--sync", about, check=False)
    w.xdotool("key", "Escape")
    waiting.until(lambda: about_window() is None, 30, "the About panel to close")
    assert shell.running()
