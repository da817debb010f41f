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
    QPointer<HotkeyEntryController> self(this);
    HotkeyService* hotkeys = part(&AppServices::hotkeys);
    if (!hotkeys)
        co_return;
    // A later count wins over one still running.
    const quint64 generation = ++m_generation;
    try {
        const int count = co_await hotkeys->enabledCount();
        if (!self || generation != m_generation || count == m_count)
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
    QPointer<HotkeyEntryController> self(this);
    Router* router = part(&AppServices::router);
    if (!router)
        co_return;
    try {
        co_await router->push(QStringLiteral("/hotkeys"));
    } catch (const std::exception& e) {
        qCWarning(lcSettings) << "hotkey screen not opened:" << errorText(e);
        co_return;
    }
    if (self)
        co_await self->refresh();
}

} // namespace kepto
