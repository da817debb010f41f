/*
 * Doubles for the window, the tray and the notifier that write the calls under test into one
 * shared Journal. Because the three can share that list, a test can check the order of calls
 * across them and not just within one. Arguments are kept in public fields, and small methods such
 * as requestClose() and leftClick() emit the signals a user would cause. The tray and the notifier
 * can be told to fail, which is how set-up errors are played through. The Journal is held by
 * reference and has to outlive the fakes.
 */
#pragma once

#include "core/errors.h"
#include "platform/notifier.h"
#include "platform/tray.h"
#include "platform/window_control.h"

#include <QStringList>

namespace kepto::test {

// Every call the fakes receive, in order ("window.show", "tray.setIcon", ...).
struct Journal {
    QStringList calls;
    void add(const QString& call) { calls.append(call); }
};

class FakeWindow : public WindowControl {
public:
    explicit FakeWindow(Journal& journal) : m_journal(journal) {}

    void show() override { m_journal.add(QStringLiteral("window.show")); }
    void focus() override { m_journal.add(QStringLiteral("window.focus")); }
    void hide() override { m_journal.add(QStringLiteral("window.hide")); }
    void minimize() override { m_journal.add(QStringLiteral("window.minimize")); }
    void destroy() override { m_journal.add(QStringLiteral("window.destroy")); }
    // Keeps the flag as well as the call, since isPreventClose() must answer with the value last
    // set.
    void setPreventClose(bool on) override
    {
        m_preventClose = on;
        m_journal.add(on ? QStringLiteral("window.preventClose(on)") : QStringLiteral("window.preventClose(off)"));
    }
    bool isPreventClose() const override { return m_preventClose; }

    // Plays the user closing the window; it leaves no journal entry because it is not a call made
    // by the code under test.
    void requestClose() { emit closeRequested(); }

private:
    Journal& m_journal;
    bool m_preventClose = false;
};

class FakeTray : public Tray {
public:
    explicit FakeTray(Journal& journal) : m_journal(journal) {}

    // The call ("setIcon", "setToolTip", "setContextMenu") that throws.
    QString failing;
    QString icon;
    QString toolTip;
    QList<TrayMenuItem> menu;

    void setIcon(const QString& imagePath) override
    {
        // Runs before the assignment, so a call told to fail leaves the old value in its field.
        step(QStringLiteral("setIcon"));
        icon = imagePath;
    }
    void setToolTip(const QString& text) override
    {
        step(QStringLiteral("setToolTip"));
        toolTip = text;
    }
    void setContextMenu(const QList<TrayMenuItem>& items) override
    {
        step(QStringLiteral("setContextMenu"));
        menu = items;
    }
    void popUpContextMenu() override { m_journal.add(QStringLiteral("tray.popUp")); }
    // Whether the icon counts as docked; a tray whose set-up failed never does.
    bool shown = true;
    bool isShown() const override { return shown && failing.isEmpty(); }

    void leftClick() { emit leftMouseDown(); }
    void rightClick() { emit rightMouseDown(); }
    void choose(const QString& key) { emit menuItemClicked(key); }

private:
    void step(const QString& name)
    {
        // Journalled before the throw: a failed call still shows up in the list.
        m_journal.add(QStringLiteral("tray.") + name);
        if (failing == name)
            throw StateError(QStringLiteral("no system tray is available"));
    }

    Journal& m_journal;
};

class FakeNotifier : public Notifier {
public:
    explicit FakeNotifier(Journal& journal) : m_journal(journal) {}

    bool failing = false;
    QString appName;
    ShortcutPolicy policy = ShortcutPolicy::ignore;
    // One entry per notification, as "title|body". These are not written to the journal.
    QStringList shown;

    QCoro::Task<> setup(QString name, ShortcutPolicy shortcutPolicy) override
    {
        m_journal.add(QStringLiteral("notifier.setup"));
        appName = name;
        policy = shortcutPolicy;
        // The arguments are stored before this, so they can be checked after a failure too. The
        // error reaches the caller when it awaits the task.
        if (failing)
            throw StateError(QStringLiteral("no session bus for notifications"));
        co_return;
    }
    void show(const QString& title, const QString& body) override { shown.append(title + QLatin1Char('|') + body); }

private:
    Journal& m_journal;
};

} // namespace kepto::test
