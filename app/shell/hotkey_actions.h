#pragma once

#include "services/hotkey_service.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kepto {

class Clipboard;
class Router;

// What the show-window and open-save hotkeys do, and the handler table start-up
// hands to the hotkey service.
class HotkeyActions {
public:
    // `showWindow` shows the main window, then focuses it.
    HotkeyActions(std::function<void()> showWindow, Router& router, Clipboard& clipboard);

    // hotkeyShowWindow: show the window, then focus it.
    QCoro::Task<> showWindow();
    // hotkeyOpenSave: show and focus the window, then navigate to the save
    // screen with the clipboard's link, if there is one.
    QCoro::Task<> openSave();
    // The same with a link given (from the command line); empty: the clipboard's.
    QCoro::Task<> openSave(QString link);

    // "/save", or "/save?url=" + the link encoded as a URI component.
    static QString saveLocation(const std::optional<QString>& link);

    // One handler per action; quick save only when a handler for it is given.
    HotkeyHandlers handlers(HotkeyHandler quickSave = {});

private:
    std::function<void()> m_showWindow;
    Router& m_router;
    Clipboard& m_clipboard;
};

} // namespace kepto
