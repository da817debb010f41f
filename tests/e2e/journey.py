"""A user's journey through Kepto, driven only by what a user has: the
keyboard and pointer (xdotool), the clipboard (xclip), the global hotkeys and
the accessibility bus (controls found by their names and pressed, texts read
as a screen reader reads them). What the user would see is checked at every
step, with the stored rows and the notification's text besides.

Usage: journey.py <pid of kepto>, with SUPABASE_URL, SUPABASE_ANON_KEY,
MAILBOX_URL, SITE_URL (the pages to save), WORK and JOURNEY_ARTIFACTS set.
JOURNEY_PAUSE=<seconds> keeps the desktop up after a failure, to look around."""
import json
import re
import os
import subprocess
import sys
import time
import urllib.parse
import urllib.request

import pyatspi
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_tree import application, showing, state, texts, walk  # noqa: E402

PID = int(sys.argv[1])
SUPABASE_URL = os.environ["SUPABASE_URL"]
ANON_KEY = os.environ["SUPABASE_ANON_KEY"]
SERVICE_KEY = os.environ["SUPABASE_SERVICE_ROLE_KEY"]
MAILBOX_URL = os.environ["MAILBOX_URL"]
SITE_URL = os.environ["SITE_URL"]
WORK = os.environ["WORK"]
ARTIFACTS = os.environ.get("JOURNEY_ARTIFACTS", ".")

STAMP = str(time.time_ns())
EMAIL = "journey-%s@example.com" % STAMP
FRIEND_EMAIL = "journey-friend-%s@example.com" % STAMP
COLLECTION = "캠핑 🏕️ 기록"
NOTE = "호숫가 캠핑 후보 " + STAMP[-6:]
TAG = "캠핑" + STAMP[-4:]
LOCK_PASSWORD = "hunter 2 호수"
EDITED_NOTE = "다음 달 예약할 곳 " + STAMP[-6:]
FIRST_LINK = SITE_URL + "/campsite.html"
SECOND_LINK = SITE_URL + "/recipe.html"
FRIEND_LINK = SITE_URL + "/friend.html"

APP = None
STEP = "start"

CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_TEXT,
}


# --- failing with evidence -------------------------------------------------

def fail(message):
    print("FAIL at %s: %s" % (STEP, message))
    os.makedirs(ARTIFACTS, exist_ok=True)
    shot = os.path.join(ARTIFACTS, "journey-failure.png")
    if subprocess.run(["import", "-window", "root", shot], capture_output=True).returncode == 0:
        print("screenshot of the moment: " + shot)
    if APP is not None:
        print("--- what the accessibility bus shows")
        for node in walk(APP):
            if showing(node) and (node.name or node.getRole() in CONTROL_ROLES):
                print("  %s %r" % (node.getRoleName(), node.name))
    if os.environ.get("JOURNEY_PAUSE"):
        print("paused: DISPLAY=%s DBUS_SESSION_BUS_ADDRESS=%s" % (os.environ.get("DISPLAY"), os.environ.get("DBUS_SESSION_BUS_ADDRESS")), flush=True)
        time.sleep(int(os.environ["JOURNEY_PAUSE"]))
    sys.exit(1)


def step(name):
    global STEP
    STEP = name
    print("- " + name, flush=True)


def wait_for(find, what, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            found = find()
        except Exception:
            found = None
        if found:
            return found
        time.sleep(0.25)
    fail("timed out waiting for " + what)


# --- the accessibility bus -------------------------------------------------

def shows(wanted):
    return any(wanted in t for t in texts(APP))


def see(wanted, timeout=20.0):
    wait_for(lambda: shows(wanted), "%r on screen" % wanted, timeout)


def control(name, roles=None, exact=True):
    for node in walk(APP):
        if not showing(node):
            continue
        if roles is not None and node.getRole() not in roles:
            continue
        if roles is None and node.getRole() not in CONTROL_ROLES:
            continue
        if (node.name == name) if exact else node.name.startswith(name):
            return node
    return None


def find(name, roles=None, exact=True, timeout=20.0):
    return wait_for(lambda: control(name, roles, exact), "the control %r" % name, timeout)


def act(node, action):
    iface = node.queryAction()
    names = [iface.getName(i) for i in range(iface.nActions)]
    if action not in names:
        fail("%r offers no %r action (only %r)" % (node.name, action, names))
    iface.doAction(names.index(action))


def press(name, exact=True, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        node = wait_for(lambda: (lambda n: n if n is not None and state(n, pyatspi.STATE_ENABLED) else None)
                        (control(name, None, exact)), "the control %r, enabled" % name, timeout)
        try:
            act(node, "Press")
            return node
        except GLib.GError:
            # Found on a screen that was just leaving (a back press still sliding
            # out): look again for the one that stays.
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def reveal(name, exact=True, tabs=24):
    """Brings a control below the fold into view as a keyboard user does: focus the last
    button shown, then Tab until the control shows."""
    if control(name, None, exact):
        return
    buttons = [n for n in walk(APP) if showing(n) and n.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    if not buttons:
        fail("no button to start from on the way to %r" % name)
    buttons[-1].queryComponent().grabFocus()
    wait_for(lambda: state(buttons[-1], pyatspi.STATE_FOCUSED), "the last button shown to take the focus")
    for _ in range(tabs):
        keys("Tab")
        if wait_for(lambda: control(name, None, exact) or True, "a moment", 1.0) and control(name, None, exact):
            return
    fail("%r did not come into view" % name)


FIELD_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT}


def field(label, timeout=20.0):
    return wait_for(lambda: next((n for n in walk(APP) if showing(n) and n.name == label
                                  and n.getRole() in FIELD_ROLES and state(n, pyatspi.STATE_EDITABLE)), None),
                    "the field %r" % label, timeout)


def password_field():
    # Qt's controls give a password field no name on the bus; it is the only one shown.
    return wait_for(lambda: next((n for n in walk(APP) if showing(n) and n.getRole() == pyatspi.ROLE_PASSWORD_TEXT),
                                 None), "the password field")


def fill(label, text):
    """Focuses the field as a screen reader does and enters the text as a user
    would: typed when it is plain ASCII, pasted from the clipboard otherwise."""
    node = password_field() if label is None else field(label)
    node.queryComponent().grabFocus()
    wait_for(lambda: state(node, pyatspi.STATE_FOCUSED), "the field %r to take the focus" % label)
    keys("ctrl+a")
    if text.isascii():
        type_text(text)
    else:
        copy(text)
        keys("ctrl+v")
    if label is None:  # shown masked: one mark per character
        wait_for(lambda: len(field_text(node)) == len(text), "the password field to fill")
    else:
        wait_for(lambda: field_text(node) == text, "the field %r to hold %r" % (label, text))
    return node


def field_text(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


# --- keyboard, clipboard, window, notifications ------------------------------

def keys(*combos):
    for combo in combos:
        subprocess.run(["xdotool", "key", "--clearmodifiers", combo], check=True)
        time.sleep(0.15)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


CLIPBOARD_OWNERS = []


def copy(text):
    owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    owner.stdin.write(text.encode())
    owner.stdin.close()
    CLIPBOARD_OWNERS.append(owner)
    wait_for(lambda: subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True)
             .stdout.decode() == text, "the clipboard to hold the link")


def visible_window():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^kepto$"],
                         capture_output=True, text=True).stdout.split()
    for window in out:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if int(values.get("WIDTH", "0")) >= 200:
            return window
    return None


def hide_window():
    window = wait_for(visible_window, "the window to be shown")
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
    keys("alt+F4")
    wait_for(lambda: visible_window() is None, "the window to hide in the tray")


def window_picture():
    window = wait_for(visible_window, "the window to be shown")
    path = os.path.join(WORK, "window.png")
    subprocess.run(["import", "-window", window, path], check=True, capture_output=True)
    return path


def pixels_near(path, colour, tolerance=18):
    """How many pixels of the picture are within `tolerance` of an #RRGGBB colour."""
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    ppm = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    count = 0
    for i in range(0, len(ppm) - 2, 3):
        if abs(ppm[i] - r) <= tolerance and abs(ppm[i + 1] - g) <= tolerance and abs(ppm[i + 2] - b) <= tolerance:
            count += 1
    return count


def notifications():
    out = subprocess.run(["dunstctl", "history"], capture_output=True, text=True).stdout
    try:
        entries = json.loads(out)["data"][0]
    except Exception:
        return []
    return [(e["summary"]["data"], e["body"]["data"]) for e in entries]


# --- the backend, as the stored rows and a second client --------------------

def http(method, path, body=None, token=None, prefer="return=representation"):
    request = urllib.request.Request(SUPABASE_URL + path, method=method,
                                     data=None if body is None else json.dumps(body).encode())
    request.add_header("apikey", ANON_KEY)
    request.add_header("Authorization", "Bearer " + (token or ANON_KEY))
    request.add_header("Content-Type", "application/json")
    request.add_header("Prefer", prefer)
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            text = reply.read().decode()
    except urllib.error.HTTPError as error:
        fail("%s %s answered %d: %s" % (method, path, error.code, error.read().decode()))
    return json.loads(text) if text else None


def mailed_code(email, after=0):
    def newest():
        query = urllib.parse.urlencode({"email": email})
        with urllib.request.urlopen(MAILBOX_URL + "?" + query, timeout=10) as reply:
            mails = json.loads(reply.read().decode())
        return mails[0]["code"] if len(mails) > after else None
    return wait_for(newest, "a code in the mailbox of " + email)


def mail_count(email):
    query = urllib.parse.urlencode({"email": email})
    with urllib.request.urlopen(MAILBOX_URL + "?" + query, timeout=10) as reply:
        return len(json.loads(reply.read().decode()))


def sign_in_by_api(email):
    http("POST", "/auth/v1/otp", {"email": email, "create_user": True})
    session = http("POST", "/auth/v1/verify", {"type": "email", "email": email, "token": mailed_code(email)})
    return session["access_token"], session["user"]["id"]


# --- the journey -----------------------------------------------------------

def rate_limit_wait():
    for text in texts(APP):
        match = re.search(r"only request this after (\d+) seconds", text)
        if match:
            return int(match.group(1))
    return None


def sign_in_with_code(first_time):
    see("링크를 한 곳에 모으는 나만의 아카이브", 30)
    before = mail_count(EMAIL)
    fill("이메일", EMAIL)
    box = wait_for(lambda: next((n for n in walk(APP) if n.getRole() == pyatspi.ROLE_CHECK_BOX and showing(n)), None),
                   "the consent box")
    act(box, "Toggle")
    wait_for(lambda: state(box, pyatspi.STATE_CHECKED), "the consent box to be ticked")
    press("인증코드 받기")
    # The backend allows one code a minute per address; a user told to wait waits and asks again.
    waited = wait_for(lambda: mail_count(EMAIL) > before or rate_limit_wait(), "a code or the wait message")
    if waited is not True:
        print("  told to wait %d s for a new code" % waited)
        time.sleep(waited + 1)
        press("인증코드 받기")
    code = mailed_code(EMAIL, before)
    press_ok = find("확인하고 로그인")
    # The code typed as a user types it, into the code field that has the focus.
    wait_for(lambda: any(showing(n) and state(n, pyatspi.STATE_EDITABLE) and state(n, pyatspi.STATE_FOCUSED)
                         for n in walk(APP)), "the focused code field")
    type_text(code)
    act(press_ok, "Press")
    if first_time:
        see("어디서든 빠르게 ⚡")
        see("Ctrl")
        press("알겠어요")
        wait_for(lambda: not shows("어디서든 빠르게"), "the introduction to close")
    find("새 컬렉션")
    keep_session_tokens()


def keep_session_tokens():
    """Notes the tokens of the session the app keeps, for the check that no log holds them."""
    path = os.path.join(os.environ["XDG_DATA_HOME"], "Kepto", "session.json")
    session = json.loads(wait_for(lambda: os.path.exists(path) and open(path).read(), "the kept session"))
    with open(os.path.join(WORK, "tokens"), "a") as out:
        for key in ("access_token", "refresh_token"):
            if session.get(key):
                out.write(session[key] + "\n")


def service(method, path, body=None):
    """The backend as its operator sees it (row security bypassed): the stored rows."""
    request = urllib.request.Request(SUPABASE_URL + path, method=method,
                                     data=None if body is None else json.dumps(body).encode())
    request.add_header("apikey", SERVICE_KEY)
    request.add_header("Authorization", "Bearer " + SERVICE_KEY)
    request.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(request, timeout=10) as reply:
        return json.loads(reply.read().decode() or "null")


def stored(path):
    return service("GET", "/rest/v1/" + path)


def quoted(value):
    return urllib.parse.quote(value, safe="")


def swatch_colours():
    return [n.name.split(" ", 1)[1] for n in walk(APP)
            if showing(n) and n.name.startswith("강조색 #")]


def main():
    global APP
    APP = wait_for(lambda: application(PID), "kepto on the accessibility bus", 40)

    step("sign in with the mailed code, then the hotkey introduction")
    sign_in_with_code(first_time=True)
    owner = wait_for(lambda: (stored("profiles?select=id&email=eq." + quoted(EMAIL)) or [None])[0],
                     "the new user's profile")["id"]

    step("create a collection")
    press("새 컬렉션")
    fill("컬렉션 이름 (예: 웨딩 영감)", COLLECTION)
    press("아이콘 🏕️") if control("아이콘 🏕️") else None
    press("만들기")
    find(COLLECTION, exact=False)
    collection = wait_for(lambda: (stored("collections?select=id,name&owner_id=eq." + owner) or [None])[0],
                          "the stored collection")
    if collection["name"] != COLLECTION:
        fail("the collection is stored as %r" % collection["name"])
    collection_id = collection["id"]

    step("copy a link and press the open-save hotkey on the hidden window")
    hide_window()
    copy("이거 봐 " + FIRST_LINK + " 좋더라")
    keys("ctrl+shift+s")
    wait_for(visible_window, "the hotkey to show the window")
    address = field("링크 URL")
    wait_for(lambda: field_text(address) == FIRST_LINK, "the form to hold the copied link")
    see(COLLECTION)

    step("save it with a note, tags and a lock")
    fill("메모 (선택)", NOTE)
    fill("태그 (쉼표로 구분, 선택)", TAG + ", lake")
    lock = find("이 항목 잠그기")
    act(lock, "Toggle")
    fill(None, LOCK_PASSWORD)
    press("저장")
    see("저장했어요")
    find("새 컬렉션")
    item = wait_for(lambda: (stored("items?select=*&collection_id=eq." + collection_id) or [None])[0],
                    "the stored item")
    if item["url"] != FIRST_LINK or not item["is_locked"] or item["note"] or not item["encrypted_blob"]:
        fail("the stored item is not a locked %s with its note sealed: %r" % (FIRST_LINK, item))
    if NOTE in json.dumps(item) or TAG in json.dumps(item):
        fail("the note or the tags are stored in the clear: %r" % item)

    step("open the collection and see the item")
    press(COLLECTION, exact=False)
    tile = find("잠긴 항목", exact=False)

    step("open the item, view it with the password")
    act(tile, "Press")
    press("잠금 해제")
    fill(None, LOCK_PASSWORD)
    press("확인")
    see(NOTE)
    see(TAG)
    see("Sunset campsites by the lake")

    step("unlock it for good and edit the note")
    press("잠금 영구 해제")
    fill(None, LOCK_PASSWORD)
    press("확인")
    press("편집")
    fill("메모를 입력하세요", EDITED_NOTE)
    press("저장")
    see(EDITED_NOTE)
    wait_for(lambda: (lambda row: not row["is_locked"] and row["note"] == EDITED_NOTE and TAG in row["tags"])
             (stored("items?select=*&id=eq." + item["id"])[0]), "the item stored unlocked with the new note")

    step("search for it by note and by tag")
    press("뒤로")
    press("뒤로")
    press("검색")
    fill("제목·메모·태그 검색", EDITED_NOTE.split()[0])
    find("Sunset campsites by the lake", exact=False)
    fill("제목·메모·태그 검색", TAG)
    find("Sunset campsites by the lake", exact=False)
    fill("제목·메모·태그 검색", "없는말" + STAMP)
    see("검색 결과가 없어요")
    press("뒤로")

    step("invite a second user through the share sheet; their item appears live")
    friend_token, friend_id = sign_in_by_api(FRIEND_EMAIL)
    press(COLLECTION, exact=False)
    press("공유")
    switch = find("공유 컬렉션으로 전환")
    act(switch, "Toggle")
    wait_for(lambda: state(switch, pyatspi.STATE_CHECKED), "the collection to be shared")
    fill("초대할 사람 이메일", FRIEND_EMAIL)
    press("초대")
    see(FRIEND_EMAIL)
    wait_for(lambda: stored("collection_members?select=user_id&collection_id=eq.%s&user_id=eq.%s"
                            % (collection_id, friend_id)), "the stored membership")
    keys("Escape")
    http("POST", "/rest/v1/items", {"collection_id": collection_id, "url": FRIEND_LINK,
                                    "title": "Friend's pick: night trains", "site_name": "Rail Diary"},
         token=friend_token)
    find("Friend's pick: night trains", exact=False)

    step("change the accent colour in the settings and see it")
    press("뒤로")
    find("새 컬렉션")
    home_before = os.path.join(WORK, "home-before.png")
    os.replace(window_picture(), home_before)
    press("설정")
    press("테마 꾸미기", exact=False)
    if not swatch_colours():
        press("강조색", exact=False)
    colours = wait_for(swatch_colours, "the accent swatches")
    chosen = colours[len(colours) // 2]
    press("강조색 " + chosen)
    press("뒤로")
    press("뒤로")
    find("새 컬렉션")
    before = pixels_near(home_before, chosen)
    after = wait_for(lambda: (lambda n: n if n > before + 500 else None)(pixels_near(window_picture(), chosen)),
                     "home drawn in the accent %s" % chosen)
    print("  home pixels in %s: %d before, %d after" % (chosen, before, after))

    step("turn the quick-save hotkey on and record another key for it")
    press("설정")
    press("단축키", exact=False)
    quick = find("복사한 링크 바로 저장")
    act(quick, "Toggle")
    wait_for(lambda: state(quick, pyatspi.STATE_CHECKED), "quick save to be on")
    press("키: D")
    find("키: 키 입력…")
    keys("q")
    find("키: Q")

    step("quick-save a second link with the new hotkey and read the notification")
    hide_window()
    subprocess.run(["dunstctl", "history-clear"], capture_output=True)
    copy(SECOND_LINK)
    keys("ctrl+shift+q")
    notice = wait_for(lambda: next((n for n in notifications() if "Kepto" in n[0]), None), "the notification")
    if notice != ("✓ Kepto에 저장했어요", SECOND_LINK):
        fail("the notification reads %r" % (notice,))
    wait_for(lambda: stored("items?select=id&collection_id=eq.%s&url=eq.%s" % (collection_id, quoted(SECOND_LINK))),
             "the quick-saved row")
    if visible_window():
        fail("quick save showed the window")

    step("import a bookmark file chosen in the system's file dialog")
    keys("ctrl+shift+s")
    wait_for(visible_window, "the window")
    press("뒤로")
    press("설정")
    press("가져오기", exact=False)
    folder = "가져온 폴더 " + STAMP[-6:]
    bookmarks = os.path.join(WORK, "bookmarks.html")
    with open(bookmarks, "w", encoding="utf-8") as out:
        out.write('<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>%s</H3>\n<DL><p>\n'
                  '<DT><A HREF="%s/import-a.html" ADD_DATE="1600000000" TAGS="가져옴">가져온 글</A>\n'
                  '<DD>파일에서 온 메모\n<DT><A HREF="%s/import-b.html">두 번째</A>\n</DL><p>\n</DL><p>\n'
                  % (folder, SITE_URL, SITE_URL))
    press("파일 선택")
    name_field = wait_for(lambda: next((n for n in walk(APP) if showing(n) and n.getRole() in FIELD_ROLES
                                        and n.name.startswith("File name")), None), "the file dialog's name field")
    name_field.queryEditableText().setTextContents(bookmarks)
    wait_for(lambda: field_text(name_field) == bookmarks, "the file name typed")
    press("Open")
    see("링크 2개를 컬렉션 1개에 가져와요")
    press("가져오기")
    see("가져오기를 마쳤어요", timeout=60)
    folder_id = wait_for(lambda: stored("collections?select=id&owner_id=eq.%s&name=eq.%s" % (owner, quoted(folder))),
                         "the imported folder's collection")[0]["id"]
    rows = wait_for(lambda: (lambda r: r if len(r) == 2 else None)(
        stored("items?select=url,title,note,tags,created_at&collection_id=eq.%s&order=created_at" % folder_id)),
        "the two imported rows")
    if rows[0]["note"] != "파일에서 온 메모" or rows[0]["tags"] != ["가져옴"] or not rows[0]["created_at"].startswith("2020-09-13"):
        fail("the imported row reads %r" % rows[0])
    press("완료")
    press("뒤로")
    # The import screen slides out before the settings' own back button is pressed: a press on
    # the leaving screen's button would do nothing.
    wait_for(lambda: not shows("가져오기 및 내보내기"), "the import screen gone")
    press("뒤로")
    find("새 컬렉션")

    step("sign out")
    keys("ctrl+shift+s")
    wait_for(visible_window, "the window")
    press("뒤로")
    press("설정")
    reveal("로그아웃", exact=False)
    press("로그아웃", exact=False)
    see("링크를 한 곳에 모으는 나만의 아카이브")

    step("sign in again and delete the account")
    sign_in_with_code(first_time=False)
    press("설정")
    reveal("계정 삭제", exact=False)
    press("계정 삭제", exact=False)
    # The dialog's red "계정 삭제" comes after the row of the same name.
    see("취소")
    buttons = [n for n in walk(APP) if showing(n) and n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "계정 삭제"]
    if len(buttons) < 2:
        fail("no confirm button in the deletion dialog")
    act(buttons[-1], "Press")
    see("링크를 한 곳에 모으는 나만의 아카이브")
    wait_for(lambda: all(c["deleted_at"] for c in stored("collections?select=deleted_at&owner_id=eq." + owner)),
             "the account's collections to be marked deleted")

    print("PASS")


main()
