#pragma once

#include "core/guarded.h"
#include "screen_kit/controller_base.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>

#include <QCoroTask>

namespace kepto {

// The new-collection sheet's state: name, chosen icon and colour, and the
// creation of the collection.
class NewCollectionController : public kepto::ControllerBase {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QStringList icons READ icons CONSTANT)
    Q_PROPERTY(QStringList colors READ colors CONSTANT)

public:
    explicit NewCollectionController(QObject* parent = nullptr);

    // The choices, in the order they are offered.
    static const QStringList& iconChoices();
    static const QStringList& colorChoices();

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    const QString& icon() const { return m_icon; }
    void setIcon(const QString& icon);
    const QString& color() const { return m_color; }
    void setColor(const QString& color);
    bool busy() const { return m_busy; }
    QStringList icons() const { return iconChoices(); }
    QStringList colors() const { return colorChoices(); }

    // Creates the collection from the trimmed name; a blank name does nothing.
    // `created` on success; on failure only the busy state ends.
    Q_INVOKABLE void create();
    // Back to the start values, for a sheet shown again; an answer still under way is ignored.
    Q_INVOKABLE void reset();

signals:
    void nameChanged();
    void iconChanged();
    void colorChanged();
    void busyChanged();
    void created();

private:
    void setBusy(bool busy);
    QCoro::Task<> run(QString name, QString icon, QString color);

    QString m_name;
    QString m_icon;
    QString m_color;
    bool m_busy = false;
    LatestLoad m_runs;
};

} // namespace kepto
