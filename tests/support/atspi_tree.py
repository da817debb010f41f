"""Reading an application's tree on the accessibility bus, as a screen reader
does; shared by the desktop test scripts."""
import pyatspi

# Deeper than any screen nests; a bound, since the tree comes from another process.
MAX_DEPTH = 60


def application(pid):
    """The application with this process id on the bus, or None."""
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def walk(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def state(node, which):
    try:
        return node.getState().contains(which)
    except Exception:
        return False


def showing(node):
    return state(node, pyatspi.STATE_SHOWING)


def editable(node):
    return state(node, pyatspi.STATE_EDITABLE)


def texts(app):
    """Every name and text a screen reader would read out of the shown nodes."""
    out = []
    for node in walk(app):
        if not showing(node):
            continue
        if node.name:
            out.append(node.name)
        try:
            text = node.queryText()
            out.append(text.getText(0, text.characterCount))
        except Exception:
            pass
    return out
