"""The application menu's predefined items do what they say, chosen as a user chooses them:
the editing items from the Edit menu act on the focused field of the page, Toggle Full Screen
(F11) and Minimize (Ctrl+M) act on the window, and Quit (Ctrl+Q) ends the program normally.
"""
import subprocess

from harness import waiting

TEXT = "menu words"


def wm_state(w, wid):
    return w.xprop(wid, "_NET_WM_STATE")


def choose_edit_item(w, position):
    """Opens the Edit menu from the keyboard (F10 opens the first menu, Right the second) and
    chooses its item at `position` (1-based; the separator is skipped)."""
    w.press("F10")
    w.xdotool("key", "--delay", "200", "Right", *(["Down"] * position), "Return")


def field_value(w):
    return w.js_value("return document.getElementById('menu-field').value;")


def check_edit_menu_items_act_on_the_focused_field(w):
    w.shell()
    w.navigate(w.page_url("crm", "/menu-items"))
    w.js_value("""
      const field = document.createElement('input');
      field.id = 'menu-field';
      field.value = %r;
      document.body.appendChild(field);
      field.focus();
      return true;""" % TEXT)
    # Undo, Redo, Cut, Copy, Paste, Select All.
    choose_edit_item(w, 6)
    waiting.until(lambda: w.js_value(
        "const f = document.getElementById('menu-field');"
        "return f.selectionEnd - f.selectionStart;") == len(TEXT), 30,
        "Select All to select the field's text")
    choose_edit_item(w, 3)
    waiting.until(lambda: field_value(w) == "", 30, "Cut to empty the field")
    choose_edit_item(w, 5)
    waiting.until(lambda: field_value(w) == TEXT, 30, "Paste to put the text back")
    choose_edit_item(w, 1)
    waiting.until(lambda: field_value(w) == "", 30, "Undo to take the paste back")
    choose_edit_item(w, 2)
    waiting.until(lambda: field_value(w) == TEXT, 30, "Redo to paste again")


def check_window_items_act_on_the_window(w):
    shell = w.shell()
    wid = shell.window()
    w.press("F11")
    waiting.until(lambda: "_NET_WM_STATE_FULLSCREEN" in wm_state(w, wid), 30,
                  "Toggle Full Screen to make the window full screen")
    w.press("F11")
    waiting.until(lambda: "_NET_WM_STATE_FULLSCREEN" not in wm_state(w, wid), 30,
                  "Toggle Full Screen to end full screen")
    w.press("ctrl+m")
    waiting.until(lambda: "_NET_WM_STATE_HIDDEN" in wm_state(w, wid), 30,
                  "Minimize to minimize the window")
    assert shell.running()
    # Brought back as the desktop's task list does, for the scenarios that follow.
    subprocess.run(["wmctrl", "-i", "-a", wid], env=w.env.child_env(), check=True, timeout=30)
    waiting.until(lambda: "_NET_WM_STATE_HIDDEN" not in wm_state(w, wid), 30,
                  "the minimized window to come back")


def check_quit_ends_the_program_normally(w):
    shell = w.shell()
    w.press("ctrl+q")
    status = shell.wait_exit(30)
    assert status == 0, "Quit ended the program with %s" % status
