"""What a screen reader finds of one process through AT-SPI.

  a11y_tree.py PID            its windows and their controls, one a line, indented by depth, as
                              `role "name"` with the value, the text, the description and the
                              states a listener hears (checked, disabled); exits 1 while the
                              process has no window yet
  a11y_tree.py --focus SECS   for SECS seconds, every object of any process that takes the focus (as
                              a menu item does when the keys move to it), the same way, one a line,
                              and "shown" before each object that appears (with its lines when
                              it is a menu); "listening" once the listener is registered

Run it with Debian's /usr/bin/python3.
"""
import sys

import pyatspi
from gi.repository import GLib


def line(node, depth):
    words = ['  ' * depth + '%s "%s"' % (node.getRoleName(), node.name)]
    try:
        words.append('value=%g' % node.queryValue().currentValue)
    except NotImplementedError:
        pass
    if node.getRoleName() == 'text':
        text = node.queryText()
        words.append('text="%s"' % text.getText(0, text.characterCount))
    if node.description:
        words.append('description="%s"' % node.description)
    states = node.getState()
    if states.contains(pyatspi.STATE_CHECKED):
        words.append('checked')
    if not states.contains(pyatspi.STATE_ENABLED):
        words.append('disabled')
    return ' '.join(words)


def show(node, depth):
    print(line(node, depth))
    # The instrument list's 104 items say nothing about the window.
    if node.getRoleName() == 'list':
        print('  ' * (depth + 1) + '(%d items)' % node.childCount)
        return
    for child in node:
        if child is not None:
            show(child, depth + 1)


def focused(event):
    if event.detail1:
        print(line(event.source, 0), flush=True)


def shown(event):
    if event.detail1:
        print('shown ' + line(event.source, 0), flush=True)
        # A menu's lines, headings among them, as a reader finds them when the menu opens.
        if event.source.getRoleName().endswith('menu'):
            for child in event.source:
                if child is not None:
                    print(line(child, 1), flush=True)


def follow_focus(seconds):
    pyatspi.Registry.registerEventListener(focused, 'object:state-changed:focused')
    pyatspi.Registry.registerEventListener(shown, 'object:state-changed:showing')
    print('listening', flush=True)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    return 0


def main():
    if sys.argv[1] == '--focus':
        return follow_focus(float(sys.argv[2]))
    pid = int(sys.argv[1])
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid and app.childCount > 0:
            for window in app:
                show(window, 0)
            return 0
    return 1


sys.exit(main())
