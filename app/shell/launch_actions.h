#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <map>
#include <optional>

namespace kepto {

// What one start of Kepto asks for on its command line:
//   kepto [--hidden] [--show | --quick-save | --open-save [URL] | --quit]
struct LaunchRequest {
    // "quick-save", "open-save", "show" or "quit"; empty for a plain start.
    QString action;
    // The link handed to open-save; empty: the clipboard's.
    QString url;
    // Started at login: no window until asked for one.
    bool hidden = false;

    // The arguments after the program name; none when they are not understood.
    static std::optional<LaunchRequest> parse(const QStringList& arguments);
    // With no instance running: whether the window stays hidden at start.
    bool startsHidden() const;

    static const QString usage;
};

// The actions a start hands to the running instance (its own first, then those of
// later starts over the bus). They wait until start-up has finished, except quit,
// which must work even while start-up still waits for the network.
class LaunchActions : public QObject {
    Q_OBJECT
public:
    // Receives the action's parameter (open-save's link, or empty).
    using Handler = std::function<QCoro::Task<>(QString parameter)>;

    explicit LaunchActions(std::map<QString, Handler> handlers, QObject* parent = nullptr);

    // Runs the action now, or once ready(); an unknown action is ignored.
    void request(const QString& action, const QString& parameter = {});
    // Start-up has finished: runs what waited, in order.
    void ready();
    bool isReady() const { return m_ready; }

private:
    void run(const QString& action, const QString& parameter);

    std::map<QString, Handler> m_handlers;
    QList<QPair<QString, QString>> m_waiting;
    bool m_ready = false;
};

} // namespace kepto
