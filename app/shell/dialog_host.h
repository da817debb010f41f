#pragma once

#include "screen_kit/dialogs.h"
#include "screen_kit/qml_instance.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <QQmlEngine>

#include <memory>

namespace kepto {

class DialogAnswer;

// Dialogs fulfilled by the QML shell (singleton `DialogHost`): each question
// becomes a request signal; the view shows the dialog and calls answer().
class DialogHost : public QObject, public Dialogs {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // No default constructor: Qt 6.4 would prefer it to create() and make a second instance.
    explicit DialogHost(QObject* parent);
    ~DialogHost() override;

    static void provide(DialogHost* instance) { QmlInstance<DialogHost>::provide(instance); }
    static DialogHost* create(QQmlEngine*, QJSEngine* engine) { return QmlInstance<DialogHost>::create(engine); }

    QCoro::Task<bool> ask(ConfirmRequest request) override;
    QCoro::Task<std::optional<QString>> ask(TextRequest request) override;
    // The system's file dialog, not a QML one.
    QCoro::Task<std::optional<QString>> ask(FileRequest request) override;

    // The view's answer to request `id`: accepted with `text` (ignored for confirm).
    Q_INVOKABLE void answer(int id, bool accepted, const QString& text = {});

    int pendingCount() const { return int(m_pending.size()); }

signals:
    // `request` holds the dialog's properties by name (title, message,
    // confirmLabel, cancelLabel, destructive; for text also label, hint, text,
    // password, lines, enterConfirms).
    void confirmRequested(int id, const QVariantMap& request);
    void textRequested(int id, const QVariantMap& request);

private:
    std::shared_ptr<DialogAnswer> open(int& id);

    int m_nextId = 1;
    QHash<int, std::shared_ptr<DialogAnswer>> m_pending;
};

// Notices fulfilled by the QML shell (singleton `NoticeHost`).
class NoticeHost : public QObject, public Notices {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit NoticeHost(QObject* parent) : QObject(parent) {}

    static void provide(NoticeHost* instance) { QmlInstance<NoticeHost>::provide(instance); }
    static NoticeHost* create(QQmlEngine*, QJSEngine* engine) { return QmlInstance<NoticeHost>::create(engine); }

    Q_INVOKABLE void show(const QString& text) override { emit requested(text); }

signals:
    void requested(const QString& text);
};

} // namespace kepto
