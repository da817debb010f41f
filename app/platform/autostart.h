#pragma once

#include <QByteArray>
#include <QString>

namespace kepto {

// Starting Kepto, hidden, when the user logs in: an XDG autostart entry on
// Linux desktops (the Run key of the user's registry on Windows).
class Autostart {
public:
    // `entryPath` empty: the system's place for it; `program` empty: this executable.
    explicit Autostart(QString entryPath = {}, QString program = {});

    // $XDG_CONFIG_HOME/autostart/kepto.desktop
    static QString defaultEntryPath();

    const QString& entryPath() const { return m_entryPath; }

    // Whether an entry is there and not switched off by the desktop (Hidden=true).
    bool isEnabled() const;
    // Writes the entry (starting `program --hidden`) or removes it; throws StateError on failure.
    void setEnabled(bool on);

    // The entry's text for `program`.
    static QByteArray entryText(const QString& program);
    // `program` as the first word of a desktop entry's Exec value: quoted and escaped
    // where its characters need it.
    static QString execWord(const QString& program);

private:
    QString m_entryPath;
    QString m_program;
};

} // namespace kepto
