#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace kepto {

// One running Kepto per user. The first start owns a name on the session bus and
// answers the freedesktop application interface there (Activate, Open,
// ActivateAction); a later start hands its action to it and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        // This process is the one instance: requests arrive as signals.
        primary,
        // Another process holds the name: forward() reaches it.
        secondary,
        // No session bus (or none on this system): run alone, as if primary.
        unavailable,
    };

    // `serviceName` empty: the application's own name.
    explicit SingleInstance(QString serviceName = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultServiceName();
    // The object path the interface lives on, derived from the name.
    static QString objectPath(const QString& serviceName);

    // Exports the interface, then tries to own the name; call once, early.
    Claim claim();

    // Hands an action ("quick-save", "open-save", "show", "quit"; empty: a plain
    // start, which shows the window) with its optional parameter to the instance
    // holding the name. False when it could not be reached.
    bool forward(const QString& action, const QString& parameter = {});

signals:
    // A plain start elsewhere, or the desktop asking to bring the window forward.
    void activated();
    // Addresses handed over to be saved.
    void opened(const QStringList& uris);
    // A named action with its first text parameter (empty when none was given).
    void actionRequested(const QString& action, const QString& parameter);

private:
    QString m_service;
    bool m_exported = false;
};

} // namespace kepto
