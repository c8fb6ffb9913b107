#!/usr/bin/env python3
"""Reads the program's accessibility tree through AT-SPI, as a screen reader
does, and checks each name, role and state.

    accessibility_tree.py window   the window and its controls
    accessibility_tree.py app NAME an application named NAME (a screen
                                   reader) is on the bus
    accessibility_tree.py menu     the open system menu and its items: Qt
                                   keeps popups out of the application's
                                   children, so the menu is found as a screen
                                   reader finds it, from the item that takes
                                   the focus when Down is pressed in it

Exits 0 when everything is as it should be; else prints what is not and
exits 1. Waits for the program to appear on the bus for at most 20 seconds.
"""
import subprocess
import sys
import time

import pyatspi

PROGRAM = "zorivel"


def find_program(deadline, name=PROGRAM):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def descendants(node):
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def states(node):
    return node.getState()


def has_interface(node, query):
    try:
        query(node)
        return True
    except NotImplementedError:
        return False


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, holds, what):
        print(("ok    " if holds else "FAIL  ") + what)
        if not holds:
            self.failures.append(what)


def one(nodes, role, name):
    found = [n for n in nodes if n.getRole() == role and n.name == name]
    return found[0] if len(found) == 1 else None


def check_window(app, checks):
    frames = [app.getChildAtIndex(i) for i in range(app.childCount)]
    frame = one(frames, pyatspi.ROLE_FRAME, "Зоривель")
    checks.expect(frame is not None, "the window is a frame named «Зоривель»: %s"
                  % [(f.getRoleName(), f.name) for f in frames if f is not None])
    if frame is None:
        return
    s = states(frame)
    checks.expect(s.contains(pyatspi.STATE_ACTIVE), "the frame is active")
    checks.expect(not s.contains(pyatspi.STATE_RESIZABLE), "the frame is not resizable")
    inside = list(descendants(frame))

    close = one(inside, pyatspi.ROLE_PUSH_BUTTON, "Закрыть")
    checks.expect(close is not None, "the close box is a push button named «Закрыть»")
    if close is not None:
        s = states(close)
        checks.expect(s.contains(pyatspi.STATE_ENABLED) and s.contains(pyatspi.STATE_SENSITIVE),
                      "the close box can be pressed")
        checks.expect(not s.contains(pyatspi.STATE_FOCUSABLE),
                      "the close box takes no focus")
        action = close.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        checks.expect("Press" in names, "the close box offers Press: %s" % names)

    icon = one(inside, pyatspi.ROLE_PUSH_BUTTON, "Системное меню")
    checks.expect(icon is not None, "the title bar's icon is a push button named «Системное меню»")
    if icon is not None:
        action = icon.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        checks.expect("Press" in names, "the icon offers Press: %s" % names)

    button = one(inside, pyatspi.ROLE_PUSH_BUTTON, "Сгенерировать")
    checks.expect(button is not None, "the button is a push button named «Сгенерировать»")
    if button is not None:
        s = states(button)
        checks.expect(s.contains(pyatspi.STATE_FOCUSABLE) and s.contains(pyatspi.STATE_FOCUSED),
                      "the button has the focus")
        checks.expect(button.description ==
                      "Загружает новое изречение и показывает его в поле над кнопкой",
                      "the button's description")

    box = one(inside, pyatspi.ROLE_TEXT, "Изречение")
    checks.expect(box is not None, "the box is a text named «Изречение»")
    if box is not None:
        checks.expect(states(box).contains(pyatspi.STATE_EDITABLE), "the box is editable")

    bar = one(inside, pyatspi.ROLE_PROGRESS_BAR, "Загрузка изречения")
    checks.expect(bar is not None, "the bar is a progress bar named «Загрузка изречения»")
    if bar is not None:
        s = states(bar)
        checks.expect(not s.contains(pyatspi.STATE_FOCUSABLE), "the bar takes no focus")
        checks.expect(not s.contains(pyatspi.STATE_EDITABLE), "the bar is not editable")
        checks.expect(s.contains(pyatspi.STATE_READ_ONLY), "the bar is read-only")
        checks.expect(has_interface(bar, pyatspi.Accessible.queryValue),
                      "the bar has a value, as Orca reads progress")
        if has_interface(bar, pyatspi.Accessible.queryValue):
            value = bar.queryValue()
            checks.expect((value.minimumValue, value.currentValue, value.maximumValue)
                          == (0, 0, 100), "the bar's value is 0 from 0 to 100: %r"
                          % ((value.minimumValue, value.currentValue, value.maximumValue),))
            # Qt's bridge gives anything with a value Increase and Decrease;
            # on the bar they change nothing, and nor does setting the value.
            if has_interface(bar, pyatspi.Accessible.queryAction):
                action = bar.queryAction()
                for i in range(action.nActions):
                    action.doAction(i)
            try:
                value.currentValue = 40
            except Exception:
                pass
            time.sleep(0.3)
            checks.expect(value.currentValue == 0 and bar.queryText().getText(0, -1) == "0 %",
                          "the bar's actions and its value change nothing: %r"
                          % value.currentValue)
        checks.expect(not has_interface(bar, pyatspi.Accessible.queryEditableText),
                      "the bar has no text to edit")
        text = bar.queryText()
        checks.expect(text.getText(0, -1) == "0 %",
                      "the bar reads the share loaded: %r" % text.getText(0, -1))


MENU_ITEMS = [
    ("Восстановить", False),
    ("Переместить", True),
    ("Размер", False),
    ("Свернуть", False),
    ("Развернуть", False),
    (None, False),
    ("Закрыть", True),
]


def focused_menu_item(deadline):
    """The menu item that gets the focus once Down is pressed in the menu."""
    from gi.repository import GLib
    found = []

    def on_focus(event):
        if event.source is not None and event.source.getRole() == pyatspi.ROLE_MENU_ITEM \
                and event.detail1 == 1 and not found:
            found.append(event.source)
            pyatspi.Registry.stop()

    def press_down():
        subprocess.run(["xdotool", "key", "Down"], check=False)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add(300, press_down)
    GLib.timeout_add(int(max(0.0, deadline - time.monotonic()) * 1000), give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    return found[0] if found else None


def check_menu(app, checks):
    item = focused_menu_item(time.monotonic() + 20)
    checks.expect(item is not None and item.name == "Переместить",
                  "Down puts the focus on the first item that can be chosen, Переместить: %r"
                  % (item.name if item is not None else None))
    if item is None:
        return
    menu = item.parent
    checks.expect(menu is not None and menu.getRole() == pyatspi.ROLE_POPUP_MENU
                  and menu.name == "Системное меню",
                  "the items stand in a popup menu named «Системное меню»: %s %r"
                  % ((menu.getRoleName(), menu.name) if menu is not None else (None, None)))
    if menu is None:
        return
    checks.expect(menu.getApplication().name == PROGRAM, "the menu is the program's")
    items = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
    checks.expect(len(items) == len(MENU_ITEMS), "the menu holds %d items: %s"
                  % (len(MENU_ITEMS), [(i.getRoleName(), i.name) for i in items]))
    if len(items) != len(MENU_ITEMS):
        return
    for entry, (name, enabled) in zip(items, MENU_ITEMS):
        if name is None:
            checks.expect(entry.getRole() == pyatspi.ROLE_SEPARATOR, "a separator")
            continue
        checks.expect(entry.getRole() == pyatspi.ROLE_MENU_ITEM and entry.name == name,
                      "a menu item named «%s»: %s «%s»" % (name, entry.getRoleName(), entry.name))
        s = states(entry)
        checks.expect(s.contains(pyatspi.STATE_SENSITIVE) == enabled,
                      "«%s» is %s" % (name, "enabled" if enabled else "greyed"))
    action = items[-1].queryAction()
    binding = action.getKeyBinding(0) if action.nActions else ""
    checks.expect("F4" in binding, "Закрыть names Alt+F4: %r" % binding)


def main():
    part = sys.argv[1] if len(sys.argv) > 1 else "window"
    if part == "app":
        # A screen reader is a large Python program: on a busy machine it
        # takes a while to join the bus (the caller waits 60 s for this).
        found = find_program(time.monotonic() + 50, sys.argv[2])
        print(("ok    " if found else "FAIL  ") + sys.argv[2] + " is on the accessibility bus")
        return 0 if found else 1
    app = find_program(time.monotonic() + 20)
    if app is None:
        print("FAIL  the program did not appear on the accessibility bus")
        return 1
    checks = Checks()
    if part == "menu":
        check_menu(app, checks)
    else:
        check_window(app, checks)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
