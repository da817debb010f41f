// The theme customizer's controller over the real ThemeController and its
// preferences file: selection rules, the sections' open states, the hue bar
// and the stored configuration after each tap.
#include "features/theme_customizer/theme_customizer_controller.h"

#include "screen_kit/app_services.h"
#include "services/preferences.h"
#include "support/await.h"
#include "theme/theme_controller.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kepto;
using kepto::test::await;

namespace {

// The controller passes presets and shapes as plain int, hence the casts in the comparisons.
constexpr int kVivid = int(AppMood::vivid);
constexpr int kClean = int(AppMood::clean);

// The theme and the services are pointers because they can be built only after the stored text is
// in place. The controller is declared last, so it is destroyed before the objects it works on.
struct Customizer {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
    std::unique_ptr<ThemeController> theme;
    std::unique_ptr<AppServices> services;
    ThemeCustomizerController controller;

    explicit Customizer(const char* stored = nullptr)
    {
        // A null pointer leaves the preferences without a theme entry, which is different from
        // storing an empty text.
        if (stored)
            prefs.setString(ThemeController::storageKey, QString::fromUtf8(stored));
        // The order matters: the text is written first, the theme restores itself from it, and the
        // controller gets its services after the restore has ended. Earlier reads could still see
        // the defaults.
        theme = std::make_unique<ThemeController>(prefs);
        await(theme->restored());
        services = std::make_unique<AppServices>(AppServices::Parts{.theme = theme.get(), .preferences = &prefs});
        controller.setServices(services.get());
    }

    // Opens a second Preferences on the same path, so the text comes from the file and not from
    // what `prefs` holds in memory. No entry gives an empty text.
    QString storedText() { return Preferences(prefs.filePath()).getString(ThemeController::storageKey).value_or(""); }
    QVariantList open() { return controller.sectionOpen(); }
};

// Both helpers return a fraction from 0 to 1, the scale the hue bar test compares against.
double saturation(const QColor& c) { return c.toHsv().hsvSaturationF(); }
double value(const QColor& c) { return c.toHsv().valueF(); }

} // namespace

TEST(ThemeCustomizer, DefaultConfiguration)
{
    Customizer c;
    EXPECT_EQ(c.controller.selectedPreset(), kClean);
    EXPECT_FALSE(c.controller.customAccent());
    EXPECT_EQ(c.controller.selectedSwatch(), -1);
    EXPECT_EQ(c.controller.cardShape(), int(CardShape::soft));
    // The positions are presets, accent and corners; at first just the presets are open.
    EXPECT_EQ(c.open(), (QVariantList{true, false, false}));
    EXPECT_EQ(c.controller.accent(), QColor(0x63, 0x66, 0xF1));
    EXPECT_EQ(ThemeCustomizerController::presets().size(), 8);
    EXPECT_EQ(ThemeCustomizerController::swatches().size(), 12);
}

TEST(ThemeCustomizer, AStoredCustomAccentOpensTheAccentSection)
{
    // The accent is stored as a decimal ARGB number: 4282090230 is 0xFF3B82F6, an opaque #3B82F6.
    Customizer c(R"({"preset":"warm","accent":4282090230,"forceDark":false,"cardShape":"round"})");
    EXPECT_TRUE(c.controller.customAccent());
    // A custom accent overrides the preset's own, so no preset counts as selected although "warm"
    // is stored.
    EXPECT_EQ(c.controller.selectedPreset(), -1);
    EXPECT_EQ(c.controller.selectedSwatch(), 11) << "#3B82F6";
    EXPECT_EQ(c.controller.cardShape(), int(CardShape::round));
    EXPECT_EQ(c.open(), (QVariantList{true, true, false}));
}

TEST(ThemeCustomizer, MyOwnColourFromAPresetSelectsItAndOpensTheAccentSection)
{
    Customizer c;
    c.controller.chooseCustom();
    EXPECT_EQ(c.theme->config().accent(), 0xFF8B5CF6u);
    EXPECT_TRUE(c.controller.customAccent());
    EXPECT_EQ(c.controller.selectedPreset(), -1);
    EXPECT_EQ(c.open(), (QVariantList{true, true, false}));
    // The preset stays in the stored text beside the accent, 0xFF8B5CF6 written in decimal.
    EXPECT_EQ(c.storedText(), QStringLiteral(R"({"preset":"clean","accent":4287323382,"forceDark":false,"cardShape":"soft"})"));

    // With a custom accent in force the tile does nothing.
    c.controller.chooseSwatch(8);
    c.controller.chooseCustom();
    EXPECT_EQ(c.theme->config().accent(), 0xFF22C55Eu);
}

TEST(ThemeCustomizer, VividAfterACustomAccentDropsItAndLeavesTheSectionOpen)
{
    Customizer c;
    c.controller.chooseSwatch(3);
    EXPECT_EQ(c.controller.selectedSwatch(), 3);
    c.controller.choosePreset(kVivid);
    EXPECT_EQ(c.controller.selectedPreset(), kVivid);
    EXPECT_FALSE(c.controller.customAccent());
    EXPECT_EQ(c.controller.selectedSwatch(), -1);
    // Choosing a preset drops the accent but does not fold the accent section, which chooseSwatch
    // had opened.
    EXPECT_EQ(c.open(), (QVariantList{true, true, false}));
    EXPECT_EQ(c.controller.accent(), QColor(0x7C, 0x3A, 0xED));

    // The user may close it; it does not close itself.
    c.controller.toggleSection(1);
    c.controller.toggleSection(2);
    EXPECT_EQ(c.open(), (QVariantList{true, false, true}));
}

// One pointer position on a bar 300 wide and the hue expected there; the name becomes the test's
// suffix.
struct HueCase {
    const char* name;
    double x;
    double hue;
};

class HueBar : public ::testing::TestWithParam<HueCase> {};

TEST_P(HueBar, PicksHueAtThePointer)
{
    const HueCase& h = GetParam();
    Customizer c;
    // The hue is the pointer's share of the width times 360, with positions outside pulled to the
    // nearer end: 150 of 300 gives 180, and 420 counts as 300, whose 360 degrees is the same red
    // as 0.
    c.controller.pickHue(h.x, 300);
    const QColor picked = *c.theme->config().accentColor();
    // The tolerance covers the rounding of the colour channels to whole numbers, which shifts the
    // hue a little.
    EXPECT_NEAR(ThemeCustomizerController::hueOf(picked), h.hue, 1.0);
    EXPECT_NEAR(saturation(picked), 0.72, 0.01);
    EXPECT_NEAR(value(picked), 0.92, 0.01);
    EXPECT_EQ(picked.alpha(), 255);
    EXPECT_EQ(c.controller.selectedSwatch(), -1);
    EXPECT_EQ(c.controller.selectedPreset(), -1);
    EXPECT_TRUE(c.open()[1].toBool());
}

INSTANTIATE_TEST_SUITE_P(Table, HueBar,
                         ::testing::Values(HueCase{"FarLeft", 0, 0}, HueCase{"Middle", 150, 180},
                                           HueCase{"BeyondRightEnd", 420, 0}, HueCase{"BeforeLeftEnd", -30, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThemeCustomizer, HueBarEndsGiveTheSameRed)
{
    // The argument is the position along the bar from 0 to 1. Red at 0.92 value is 235 of 255, and
    // the other channels are 235 less 72 percent, which rounds to 66.
    EXPECT_EQ(ThemeCustomizerController::hueColor(0), ThemeCustomizerController::hueColor(1));
    EXPECT_EQ(ThemeCustomizerController::hueColor(0), QColor(235, 66, 66));
}

TEST(ThemeCustomizer, ThumbFollowsTheAccentHue)
{
    Customizer c;
    // The view places the thumb from `hue` and re-reads it on every change it is told of.
    QSignalSpy told(&c.controller, &ThemeCustomizerController::configChanged);
    // Reads the hue afresh on each call. The position is hue / 360 * 300 less 12, half of the 24
    // wide thumb, kept between 0 and 276.
    const auto thumb = [&c] { return c.controller.thumbX(c.controller.hue(), 300); };
    // Set on the theme and not through the controller, so the signal has to be passed on from
    // there.
    c.theme->setAccent(QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(thumb(), 0) << "a grey sits at the far left";
    c.theme->setAccent(QColor(0x00, 0xFF, 0xFF)); // hue 180
    EXPECT_DOUBLE_EQ(thumb(), 150 - 12);
    c.theme->setAccent(QColor(0xFF, 0x00, 0x01)); // hue just below 360
    // Just below 360 the centred position would be about 288, so the right limit of 276 applies.
    EXPECT_DOUBLE_EQ(thumb(), 300 - 24);
    c.theme->resetAccent();
    EXPECT_NEAR(thumb(), ThemeCustomizerController::hueOf(QColor(0x63, 0x66, 0xF1)) / 360 * 300 - 12, 1e-9)
        << "the preset's own accent";
    // Three accents and one reset, with one signal for each.
    EXPECT_EQ(told.count(), 4);
}

TEST(ThemeCustomizer, ResetWithoutCustomAccentStillStores)
{
    Customizer c;
    // Restoring alone writes nothing, so the text below can come only from the reset.
    EXPECT_TRUE(c.storedText().isEmpty());
    c.controller.resetAccent();
    EXPECT_EQ(c.storedText(), QStringLiteral(R"({"preset":"clean","accent":null,"forceDark":false,"cardShape":"soft"})"));
    EXPECT_EQ(c.controller.selectedPreset(), kClean);
}

TEST(ThemeCustomizer, CornerOptionsStoreTheShape)
{
    Customizer c;
    c.controller.chooseShape(int(CardShape::sharp));
    EXPECT_EQ(c.controller.cardShape(), int(CardShape::sharp));
    EXPECT_EQ(c.storedText(), QStringLiteral(R"({"preset":"clean","accent":null,"forceDark":false,"cardShape":"sharp"})"));
    // A number outside the options is ignored, and the shape chosen before stays.
    c.controller.chooseShape(7); // no such option
    EXPECT_EQ(c.controller.cardShape(), int(CardShape::sharp));
}

TEST(ThemeCustomizer, ACorruptStoredThemeGivesDefaultsAndTheNextTapWritesAValidOne)
{
    // The text is readable JSON, but its accent is in floating-point form and two fields are
    // absent. The whole entry is dropped, so even the preset "vivid" does not survive and "clean"
    // is selected.
    Customizer c(R"({"preset":"vivid","accent":4.0e9})");
    EXPECT_EQ(c.controller.selectedPreset(), kClean);
    c.controller.choosePreset(kVivid);
    EXPECT_EQ(c.storedText(), QStringLiteral(R"({"preset":"vivid","accent":null,"forceDark":false,"cardShape":"soft"})"));
}
