/*
 * Brings the window forward and opens the save screen, from a hotkey or with a link given by the
 * caller. The window is shown before the route changes, and handlers() wraps the methods as
 * callables for the hotkey service.
 */
#include "shell/hotkey_actions.h"

#include "core/router.h"
#include "usecases/quick_save.h"

namespace kepto {

HotkeyActions::HotkeyActions(std::function<void()> showWindow, Router& router, Clipboard& clipboard)
    : m_showWindow(std::move(showWindow))
    , m_router(router)
    , m_clipboard(clipboard)
{
}

QCoro::Task<> HotkeyActions::showWindow()
{
    m_showWindow();
    co_return;
}

QCoro::Task<> HotkeyActions::openSave()
{
    // Shown before the await, so the window does not wait for the clipboard.
    m_showWindow();
    const std::optional<QString> link = co_await QuickSave::urlFromClipboard(m_clipboard);
    m_router.navigate(saveLocation(link));
}

QCoro::Task<> HotkeyActions::openSave(QString link)
{
    if (link.isEmpty()) {
        co_await openSave();
        co_return;
    }
    m_showWindow();
    m_router.navigate(saveLocation(link));
}

QString HotkeyActions::saveLocation(const std::optional<QString>& link)
{
    if (!link)
        return QStringLiteral("/save");
    // Encoding keeps the link's own separators out of the route's query: "a&b" becomes "a%26b".
    return QStringLiteral("/save?url=") + encodeUriComponent(*link);
}

HotkeyHandlers HotkeyActions::handlers(HotkeyHandler quickSave)
{
    // The lambdas capture this, so the table must not be used after this object is gone.
    HotkeyHandlers table{
        {HotkeyAction::openSave, [this] { return openSave(); }},
        {HotkeyAction::showWindow, [this] { return showWindow(); }},
    };
    if (quickSave)
        table.emplace(HotkeyAction::quickSave, std::move(quickSave));
    return table;
}

} // namespace kepto
