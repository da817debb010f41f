#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace kepto {

// The colour and text rules of the list components (item tiles, collection
// cards and rows), apart from any view so they can be checked directly.
// Empty texts count as missing, as QML hands them over.
namespace list_look {

// The tile colour of a site: its lower-cased name looked up as a whole; #6366F1 otherwise.
QColor siteColor(const std::optional<QString>& siteName);
// The host part of an address; empty when it cannot be read.
QString hostOf(const QString& url);
// An item tile's bold line.
QString tileTitle(bool locked, const std::optional<QString>& title, const QString& url);
// An item tile's second line: note, else site name, else host, else nothing.
QString tileSecondLine(bool locked, const std::optional<QString>& note, const std::optional<QString>& siteName,
                       const QString& url);
// A collection row's item line title.
QString rowItemTitle(bool locked, const std::optional<QString>& title, const QString& url);
// A collection's count line ("12개 저장").
QString savedCount(qint64 count);

// The platform's colour emoji font.
QString emojiFontFamily();

} // namespace list_look

// The rules above as QML reaches them (singleton `ListLook`), with the
// collection colour helpers.
class ListLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The colour emoji font, for labels that hold only an emoji (some symbols such
    // as ✈ would otherwise come out of the text font in black and white).
    Q_PROPERTY(QString emojiFont READ emojiFont CONSTANT)

public:
    // Not default-constructible: Qt 6.4 would otherwise bypass create().
    explicit ListLook(QObject* parent);

    // One instance per engine, owned by it.
    static ListLook* create(QQmlEngine*, QJSEngine*) { return new ListLook(nullptr); }

    QString emojiFont() const;

    Q_INVOKABLE QColor siteColor(const QString& siteName) const;
    Q_INVOKABLE QString tileTitle(bool locked, const QString& title, const QString& url) const;
    Q_INVOKABLE QString tileSecondLine(bool locked, const QString& note, const QString& siteName,
                                       const QString& url) const;
    Q_INVOKABLE QString rowItemTitle(bool locked, const QString& title, const QString& url) const;
    Q_INVOKABLE QString savedCount(double count) const;
    // A stored collection colour text as a colour (#6366F1 when unreadable).
    Q_INVOKABLE QColor hexColor(const QString& text) const;
    Q_INVOKABLE QColor darken(const QColor& color, double amount) const;
    // The colour with its alpha replaced by `opacity` (0…1).
    Q_INVOKABLE QColor alpha(const QColor& color, double opacity) const;
    // A chip's text colour on a card: lifted only where a dark card would swallow it.
    Q_INVOKABLE QColor readableOn(const QColor& ink, const QColor& background) const;
};

} // namespace kepto
