#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QString>

namespace kepto {

// The items whose link the checker found dead, as far as this app has read them
// (home reads them all; the item screen corrects one): tiles and rows show a badge.
class DeadLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Services.deadLinks is the application's one list")
    // Changes whenever the set does, for bindings to read contains() again.
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    using QObject::QObject;

    int revision() const { return m_revision; }
    Q_INVOKABLE bool contains(const QString& itemId) const { return m_ids.contains(itemId); }
    void reset(QSet<QString> ids);
    void set(const QString& itemId, bool dead);

signals:
    void changed();

private:
    QSet<QString> m_ids;
    int m_revision = 0;
};

} // namespace kepto
