#pragma once

// What a screen controller test works with: one installation of the app on the
// localbase fixture (signed in or not), its own preferences file, a router
// whose guard follows the sign-in state, and recording stand-ins for the
// notices, the dialogs, the URL opener and the hotkey registrar.

#include "core/router.h"
#include "platform/hotkey_registrar.h"
#include "platform/system_clipboard.h"
#include "platform/url_opener.h"
#include "screen_kit/app_services.h"
#include "screen_kit/dialogs.h"
#include "services/hotkey_service.h"
#include "services/preferences.h"

#include "integration/datalayer_support.h"

#include <QUrl>

#include <deque>

namespace kepto::test {

class RecordingNotices : public Notices {
public:
    QStringList shown;
    void show(const QString& text) override { shown.append(text); }
};

class RecordingUrlOpener : public UrlOpener {
public:
    QList<QUrl> opened;
    // What the system answers.
    bool succeeds = true;
    QCoro::Task<bool> open(QUrl url) override
    {
        opened.append(url);
        co_return succeeds;
    }
};

// Answers the questions in order from `answers` (an empty optional: cancelled).
// The questions asked are kept in full for the tests that check their wording.
class ScriptedDialogs : public Dialogs {
public:
    QStringList asked;
    QList<ConfirmRequest> confirms;
    QList<TextRequest> texts;
    std::deque<std::optional<QString>> answers;

    QCoro::Task<bool> ask(ConfirmRequest request) override
    {
        asked.append(request.title);
        confirms.append(request);
        co_return next().has_value();
    }
    QCoro::Task<std::optional<QString>> ask(TextRequest request) override
    {
        asked.append(request.title);
        texts.append(request);
        co_return next();
    }

private:
    std::optional<QString> next()
    {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class NullRegistrar : public HotkeyRegistrar {
public:
    QCoro::Task<> unregisterAll() override { co_return; }
    QCoro::Task<> registerHotKey(const HotKeyDescription&, std::function<void()>) override { co_return; }
};

// One app installation with every service a screen may ask for.
struct ScreenWorld {
    std::unique_ptr<Installation> installation;
    QTemporaryDir prefsDir;
    Preferences preferences{prefsDir.filePath(QStringLiteral("preferences.json"))};
    Router router{[this] { return installation->supabase->currentUser().has_value(); }};
    RecordingNotices notices;
    ScriptedDialogs dialogs;
    RecordingUrlOpener urlOpener;
    NullRegistrar registrar;
    HotkeyService hotkeys{preferences, registrar};
    AppServices services;

    // Signed in as a new user when `signedIn`, otherwise connected and signed out.
    explicit ScreenWorld(bool signedIn = true)
        : installation(signedIn ? signedInInstallation(LocalbaseEnv::load(), QStringLiteral("screen"))
                                : connectedInstallation(LocalbaseEnv::load()))
        , services({.supabase = installation->supabase.get(),
                    .router = &router,
                    .preferences = &preferences,
                    .dialogs = &dialogs,
                    .notices = &notices,
                    .urlOpener = &urlOpener,
                    .hotkeys = &hotkeys})
    {
        QObject::connect(installation->supabase.get(), &SupabaseService::authStateChanged, &router, &Router::refresh);
        router.refresh();
    }

    SupabaseService& supabase() { return *installation->supabase; }
};

} // namespace kepto::test
