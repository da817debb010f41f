#pragma once

#include "screen_kit/qml_instance.h"
#include "theme/app_theme.h"
#include "theme/theme_controller.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>

namespace kepto {

// The current theme as QML reads it (singleton `Theme`): rebuilt with
// themeForConfig whenever the one ThemeController changes, so every binding
// follows without rebuilding the window.
class ThemeBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

    Q_PROPERTY(kepto::ThemeController* controller READ controller CONSTANT)
    Q_PROPERTY(QString preset READ preset NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)

    // Named colours and the card radius.
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor inkSoft READ inkSoft NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accent2 READ accent2 NOTIFY changed)
    Q_PROPERTY(QColor bg READ bg NOTIFY changed)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY changed)
    Q_PROPERTY(double cardRadius READ cardRadius NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)

    // Colours that mean the same on every preset (see NamedColors); `error` is
    // the danger colour.
    Q_PROPERTY(QColor lock READ lock NOTIFY changed)
    Q_PROPERTY(QColor lockLight READ lockLight NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor noticeFill READ noticeFill NOTIFY changed)
    Q_PROPERTY(QColor knob READ knob NOTIFY changed)
    Q_PROPERTY(QColor quietFill READ quietFill NOTIFY changed)
    // The accent picker's hue bar and the custom-accent tile's rainbow, as colour lists.
    Q_PROPERTY(QVariantList hueStops READ hueStops CONSTANT)
    Q_PROPERTY(QVariantList rainbow READ rainbow CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY changed)

    // Decorations: the hairline border (ink at 6 %), dividers and the soft shadow
    // as a list of {color, dx, dy, blur}.
    Q_PROPERTY(QColor hairline READ hairline NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QVariantList softShadow READ softShadow NOTIFY changed)

    // Control styles: {background, foreground, ...} maps, see theme_bridge.cpp.
    Q_PROPERTY(QVariantMap topBar READ topBar NOTIFY changed)
    Q_PROPERTY(QVariantMap textField READ textField NOTIFY changed)
    Q_PROPERTY(QVariantMap filledButton READ filledButton NOTIFY changed)

    // Text styles: {size, weight, letterSpacing, lineHeight, color}; a set line
    // height is never below lineFit.
    Q_PROPERTY(QVariantMap smallDisplay READ smallDisplay NOTIFY changed)
    Q_PROPERTY(QVariantMap mediumHeadline READ mediumHeadline NOTIFY changed)
    Q_PROPERTY(QVariantMap largeTitle READ largeTitle NOTIFY changed)
    Q_PROPERTY(QVariantMap mediumTitle READ mediumTitle NOTIFY changed)
    Q_PROPERTY(QVariantMap largeBody READ largeBody NOTIFY changed)
    Q_PROPERTY(QVariantMap mediumBody READ mediumBody NOTIFY changed)
    // The tallest ascent plus descent of the text and emoji fonts, as a multiple
    // of the font size: the least line height at which wrapped lines never touch.
    Q_PROPERTY(double lineFit READ lineFit CONSTANT)

public:
    explicit ThemeBridge(ThemeController& controller, QObject* parent = nullptr);

    static void provide(ThemeBridge* instance) { QmlInstance<ThemeBridge>::provide(instance); }
    static ThemeBridge* create(QQmlEngine*, QJSEngine* engine) { return QmlInstance<ThemeBridge>::create(engine); }

    const Theme& theme() const { return m_theme; }
    ThemeController* controller() const { return &m_controller; }

    QString preset() const;
    bool dark() const { return m_theme.isDark(); }
    QColor ink() const { return ThemeColorsX::ink(m_theme); }
    QColor inkSoft() const { return ThemeColorsX::inkSoft(m_theme); }
    QColor accent() const { return ThemeColorsX::accent(m_theme); }
    QColor accent2() const { return ThemeColorsX::accent2(m_theme); }
    QColor bg() const { return ThemeColorsX::bg(m_theme); }
    QColor cardColor() const { return ThemeColorsX::cardColor(m_theme); }
    double cardRadius() const { return ThemeColorsX::cardRadius(m_theme); }
    QColor lock() const { return m_theme.named.lock; }
    QColor lockLight() const { return m_theme.named.lockLight; }
    QColor error() const { return m_theme.named.danger; }
    QColor success() const { return m_theme.named.success; }
    QColor noticeFill() const { return m_theme.named.noticeFill; }
    QColor knob() const { return m_theme.named.knob; }
    QColor quietFill() const { return m_theme.named.quietFill; }
    static QVariantList hueStops();
    static QVariantList rainbow();
    QColor onAccent() const { return m_theme.colors.onPrimary; }
    QString fontFamily() const { return m_theme.fontFamily; }
    QColor hairline() const { return AppTheme::hairline(m_theme).color; }
    QColor divider() const { return m_theme.divider.color; }
    QVariantList softShadow() const;
    QVariantMap topBar() const;
    QVariantMap textField() const;
    QVariantMap filledButton() const;
    QVariantMap smallDisplay() const { return textStyle(m_theme.text.smallDisplay, 36); }
    QVariantMap mediumHeadline() const { return textStyle(m_theme.text.mediumHeadline, 28); }
    QVariantMap largeTitle() const { return textStyle(m_theme.text.largeTitle, 22); }
    QVariantMap mediumTitle() const { return textStyle(m_theme.text.mediumTitle, 16); }
    QVariantMap largeBody() const { return textStyle(m_theme.text.largeBody, 16); }
    QVariantMap mediumBody() const { return textStyle(m_theme.text.mediumBody, 14); }
    static double lineFit();

    // The colour at `opacity` (0…1).
    Q_INVOKABLE QColor alpha(const QColor& color, double opacity) const;
    // The theme's ink at `opacity` (the hairline helper with another opacity).
    Q_INVOKABLE QColor hairlineAt(double opacity) const;
    // A stored colour text read as a colour (#6366F1 when unreadable).
    Q_INVOKABLE QColor hexColor(const QString& text) const;
    Q_INVOKABLE QColor darken(const QColor& color, double amount) const;
    // A site's colour for a dark or light theme; `dark` is an argument so that
    // a binding passing Theme.dark follows the theme.
    Q_INVOKABLE QColor siteColor(const QString& siteName, bool dark) const;
    // How `shadows` ({color, dx, dy, blur} maps) are drawn around a rounded
    // box of the given size on a screen of `scale` device pixels per logical
    // one: {source, margin, borderX, borderY} for a BorderImage.
    Q_INVOKABLE QVariantMap shadowPlan(const QVariantList& shadows, double radius, double width, double height,
                                       double scale = 1.0) const;

signals:
    void changed();

private:
    static QVariantMap textStyle(const TextStyle& style, double size);
    void rebuild();

    ThemeController& m_controller;
    Theme m_theme;
};

} // namespace kepto
