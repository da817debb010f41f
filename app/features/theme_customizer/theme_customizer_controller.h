#pragma once

#include "screen_kit/screen_controller.h"
#include "theme/theme_config.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <array>

namespace kepto {

class ThemeController;

// The theme customizer: what the preset tiles, swatches, hue bar and corner
// options show for the current configuration, and the taps that change it
// through the application's ThemeController (every change re-themes the
// window at once and is stored).
class ThemeCustomizerController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT

    // The eight presets in order: {name, label, icon, from, to}.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    // The twelve accent swatches.
    Q_PROPERTY(QVariantList swatches READ swatches CONSTANT)
    // The corner styles in order: {name, label, radius}.
    Q_PROPERTY(QVariantList shapes READ shapes CONSTANT)

    // Index of the selected preset tile; -1 while a custom accent is in use.
    Q_PROPERTY(int selectedPreset READ selectedPreset NOTIFY configChanged)
    Q_PROPERTY(bool customAccent READ customAccent NOTIFY configChanged)
    // Index of the swatch equal to the custom accent, -1 for none.
    Q_PROPERTY(int selectedSwatch READ selectedSwatch NOTIFY configChanged)
    Q_PROPERTY(int cardShape READ cardShape NOTIFY configChanged)
    // The accent in force: the custom one or the preset's.
    Q_PROPERTY(QColor accent READ accent NOTIFY configChanged)
    // The accent's place along the hue bar: 0 at the left end, 1 at the right.
    Q_PROPERTY(double hue READ hue NOTIFY configChanged)
    // Open state of the three sections (base theme, accent colour, card corners).
    Q_PROPERTY(QVariantList sectionOpen READ sectionOpen NOTIFY sectionsChanged)

public:
    // The colour the "나만의 색" tile starts from.
    static inline const QColor customStart = QColor(0x8B, 0x5C, 0xF6);
    static const std::array<QColor, 12>& swatchColors();

    explicit ThemeCustomizerController(QObject* parent = nullptr);

    static QVariantList presets();
    static QVariantList swatches();
    static QVariantList shapes();
    int selectedPreset() const;
    bool customAccent() const;
    int selectedSwatch() const;
    int cardShape() const;
    QColor accent() const;
    double hue() const;
    QVariantList sectionOpen() const;
    bool isOpen(int section) const { return section >= 0 && section < 3 && m_open[size_t(section)]; }

    Q_INVOKABLE void toggleSection(int section);
    Q_INVOKABLE void choosePreset(int index);
    Q_INVOKABLE void chooseCustom();
    Q_INVOKABLE void chooseSwatch(int index);
    Q_INVOKABLE void resetAccent();
    Q_INVOKABLE void chooseShape(int index);
    // A tap or drag on the hue bar at `x` of a bar `width` wide.
    Q_INVOKABLE void pickHue(double x, double width);
    // Left edge of the hue bar's thumb (24 wide) at `hue` on a bar `width` wide.
    Q_INVOKABLE double thumbX(double hue, double width) const;

    // Hue t·360, saturation 0.72, value 0.92, opaque; t is clamped to 0…1.
    static QColor hueColor(double t);
    // The colour's hue in degrees (0 for greys).
    static double hueOf(const QColor& color);

signals:
    void configChanged();
    void sectionsChanged();

private:
    void start() override;
    void onConfigChanged();
    ThemeController* theme() const;
    ThemeConfig config() const;

    QPointer<ThemeController> m_theme;
    bool m_custom = false;
    std::array<bool, 3> m_open{true, false, false};
};

} // namespace kepto
