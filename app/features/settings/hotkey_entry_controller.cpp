/*
 * Keeps the number of enabled hotkeys current on a settings row. start() and a finished visit to
 * the hotkey screen both lead to refresh(), which stores and signals the count only when it
 * differs. Failures are logged and leave the last count standing.
 */
#include "hotkey_entry_controller.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/router.h"
#include "services/hotkey_service.h"


#include <exception>

namespace kepto {

HotkeyEntryController::HotkeyEntryController(QObject* parent)
    : ScreenController(parent)
{
}

void HotkeyEntryController::start()
{
    refresh();
}

QCoro::Task<> HotkeyEntryController::refresh()
{
    HotkeyService* hotkeys = part(&AppServices::hotkeys);
    if (!hotkeys)
        co_return;
    try {
        const int count = co_await m_counts.start(this)(hotkeys->enabledCount());
        // The count begins at 0, so a first answer of 0 sends no signal.
        if (count == m_count)
            co_return;
        m_count = count;
        emit countChanged();
    } catch (const std::exception& e) {
        qCWarning(lcSettings) << "hotkey count unavailable:" << errorText(e);
    }
}

void HotkeyEntryController::open()
{
    openAndRecount();
}

QCoro::Task<> HotkeyEntryController::openAndRecount()
{
    Router* router = part(&AppServices::router);
    if (!router)
        co_return;
    try {
        co_await whileAlive(this, router->push(QStringLiteral("/hotkeys")));
    } catch (const std::exception& e) {
        qCWarning(lcSettings) << "hotkey screen not opened:" << errorText(e);
        co_return;
    }
    co_await refresh();
}

} // namespace kepto
