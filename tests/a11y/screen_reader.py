"""Drives a running kepto through AT-SPI, as a screen reader does: every
control carries a name, "Press" acts like a click and "Toggle" reaches the
screen's state.

Usage: screen_reader.py <pid of kepto> [sign_in | collection]
  sign_in     signed out: the sign-in screen's buttons and consent box
  collection  signed in with one collection: home, leaving search by keyboard,
              the collection screen and its share sheet"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_tree import application as application_of, editable, showing, texts, walk  # noqa: E402

PID = int(sys.argv[1])
SCENARIO = sys.argv[2] if len(sys.argv) > 2 else "sign_in"
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_RADIO_BUTTON,
}


APP = None


def fail(message):
    print("FAIL: " + message)
    if APP is not None:
        print("--- what the bus shows")
        for node in walk(APP):
            if showing(node):
                print("%s %r" % (node.getRoleName(), node.name))
    sys.exit(1)


def wait_for(find, what, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def controls(app):
    return [n for n in walk(app)
            if showing(n) and (n.getRole() in CONTROL_ROLES or (n.getRole() == pyatspi.ROLE_TEXT and editable(n)))]


def by_name(app, role, name):
    for node in walk(app):
        if node.getRole() == role and node.name == name and showing(node):
            return node
    return None


def has_text(app, wanted):
    return any(wanted in t for t in texts(app))


def do_action(node, action):
    iface = node.queryAction()
    names = [iface.getName(i) for i in range(iface.nActions)]
    if action not in names:
        fail("%r offers no %r action (only %r)" % (node.name, action, names))
    iface.doAction(names.index(action))


def type_into(app, field, text):
    try:
        if field.queryEditableText().setTextContents(text):
            return
    except NotImplementedError:
        pass
    # No editable-text interface: focus it and type as a keyboard would.
    field.queryComponent().grabFocus()
    time.sleep(0.3)
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


def press_keys(*keys):
    """Keys pressed on the keyboard, into the application's window."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(PID)],
                           capture_output=True, text=True).stdout.split()
    if not found:
        fail("no window of kepto on the display")
    subprocess.run(["xdotool", "windowfocus", found[-1]], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "--delay", "60"] + list(keys), check=True)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return None


def sign_in(app):
    send = wait_for(lambda: by_name(app, pyatspi.ROLE_PUSH_BUTTON, "인증코드 받기"), "the send button by its name")

    # Every control on the screen has a name.
    unnamed = [n.getRoleName() for n in controls(app) if not n.name.strip()]
    if unnamed:
        fail("controls without a name: %r" % unnamed)

    # Press works like a click: a blank address is refused.
    do_action(send, "Press")
    wait_for(lambda: has_text(app, "올바른 이메일을 입력해주세요"), "the address error after Press")

    field = wait_for(lambda: next((n for n in controls(app) if n.name == "이메일" and editable(n)), None),
                     "the e-mail field by its label")
    type_into(app, field, "reader@example.com")
    do_action(send, "Press")
    wait_for(lambda: has_text(app, "약관 및 개인정보 처리방침에 동의해주세요"), "the consent error after Press")

    box = wait_for(lambda: next((n for n in walk(app) if n.getRole() == pyatspi.ROLE_CHECK_BOX and showing(n)), None),
                   "the consent box")
    if "이용약관" not in box.name or "개인정보처리방침" not in box.name:
        fail("the consent box is not named by its line: %r" % box.name)
    do_action(box, "Toggle")
    wait_for(lambda: box.getState().contains(pyatspi.STATE_CHECKED), "the box to show it is ticked")

    # The screen counts the consent: the next press asks the (dead) backend instead.
    do_action(send, "Press")
    wait_for(lambda: not has_text(app, "약관 및 개인정보 처리방침에 동의해주세요"), "the consent error to go")
    wait_for(lambda: has_text(app, "코드 발송에 실패했어요"), "the send failure from the backend")

    # Toggling again takes the consent back, on screen and in the screen's state.
    do_action(box, "Toggle")
    wait_for(lambda: not box.getState().contains(pyatspi.STATE_CHECKED), "the box to show it is clear")
    do_action(send, "Press")
    wait_for(lambda: has_text(app, "약관 및 개인정보 처리방침에 동의해주세요"), "the consent error again")


def no_unnamed_controls(app, where):
    unnamed = [n.getRoleName() for n in controls(app) if not n.name.strip()]
    if unnamed:
        fail("controls without a name on %s: %r" % (where, unnamed))


def collection(app):
    card = wait_for(lambda: next((n for n in controls(app) if n.name.startswith("읽기 목록")), None),
                    "the collection's card by its name")
    no_unnamed_controls(app, "home")
    for name in ("검색", "설정", "새 컬렉션"):
        wait_for(lambda: by_name(app, pyatspi.ROLE_PUSH_BUTTON, name), "home's button " + name)

    # Search is left by keyboard alone, by Escape and by Alt+Left; Escape in a
    # field holding text empties it first.
    search_field = "제목·메모·태그 검색"

    def open_search():
        do_action(wait_for(lambda: by_name(app, pyatspi.ROLE_PUSH_BUTTON, "검색"), "home's search button"), "Press")
        return wait_for(lambda: next((n for n in controls(app) if n.name == search_field), None), "the search field")

    def search_closes(how):
        wait_for(lambda: not any(n.name == search_field for n in controls(app)), "search to close by " + how)
        wait_for(lambda: by_name(app, pyatspi.ROLE_PUSH_BUTTON, "설정"), "home again after " + how)

    for keys in (["Escape"], ["alt+Left"]):
        open_search()
        press_keys(*keys)
        search_closes(keys[0])
    field = open_search()
    press_keys("a", "b", "c")
    wait_for(lambda: text_of(field) == "abc", "the typed text in the search field")
    press_keys("Escape")
    wait_for(lambda: text_of(field) == "", "Escape to empty the field")
    if not any(n.name == search_field for n in controls(app)):
        fail("Escape in a field holding text left the search screen")
    press_keys("Escape")
    search_closes("a second Escape")

    card = wait_for(lambda: next((n for n in controls(app) if n.name.startswith("읽기 목록")), None),
                    "the collection's card again")
    do_action(card, "Press")
    share = wait_for(lambda: by_name(app, pyatspi.ROLE_PUSH_BUTTON, "공유"), "the share button")
    wait_for(lambda: by_name(app, pyatspi.ROLE_PUSH_BUTTON, "뒤로"), "the back button")
    wait_for(lambda: by_name(app, pyatspi.ROLE_PUSH_BUTTON, "링크 저장"), "the save button")
    wait_for(lambda: has_text(app, "첫 링크를 저장해보세요"), "the empty state")
    # Looked up again each time: under load the screen may be built anew while it loads.
    share = wait_for(lambda: (lambda node: node if node is not None and node.getState().contains(pyatspi.STATE_ENABLED)
                                          else None)(by_name(app, pyatspi.ROLE_PUSH_BUTTON, "공유")),
                     "the share button to be enabled", 40.0)
    no_unnamed_controls(app, "the collection screen")

    do_action(share, "Press")
    switch = wait_for(lambda: next((n for n in controls(app) if n.name == "공유 컬렉션으로 전환"), None),
                      "the shared switch by its line")
    do_action(switch, "Toggle")
    # The switch follows the backend: once accepted, the invite line and the owner appear.
    wait_for(lambda: switch.getState().contains(pyatspi.STATE_CHECKED), "the switch to show it is on")
    wait_for(lambda: next((n for n in controls(app) if n.name == "초대할 사람 이메일"), None), "the invite field")
    wait_for(lambda: has_text(app, "소유자"), "the owner's line")
    invite = wait_for(lambda: by_name(app, pyatspi.ROLE_PUSH_BUTTON, "초대"), "the invite button")
    # Blank: nothing happens, nothing breaks.
    do_action(invite, "Press")
    no_unnamed_controls(app, "the share sheet")


app = wait_for(lambda: application_of(PID), "kepto on the accessibility bus")
APP = app
if SCENARIO == "collection":
    collection(app)
else:
    sign_in(app)
print("ok")
