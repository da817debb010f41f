/*
 * Checks how a theme choice is stored as JSON, restored and changed through a controller, and
 * turned into concrete colours and radii. The config tests need no storage. The controller tests
 * give each case a preferences file in its own temporary directory, wait for restored() before
 * judging a restore, and reopen the file to see what was saved. The later tests build themes
 * straight from configs and compare colours as text, so alpha is checked along with red, green and
 * blue.
 */
#include "core/errors.h"
#include "theme/theme_config.h"
#include "theme/theme_controller.h"
#include "core/utils/hex_color.h"
#include "services/preferences.h"
#include "theme/app_theme.h"

#include <QTemporaryDir>

#include "support/await.h"

#include <gtest/gtest.h>

using namespace kepto;
using json = nlohmann::ordered_json;

namespace {

// Puts alpha first, as #AARRGGBB. The zero padding to eight digits keeps the leading zeros of
// transparent colours, so rgba 0x00FFFFFF becomes "#00FFFFFF" and not "#FFFFFF".
QString hex(const QColor& color) { return QStringLiteral("#%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUpper(); }

// Member order matters: prefs takes its path from dir, so dir must be constructed first.
// Destruction runs in reverse, so the store goes away before its directory is removed.
struct TempPrefs {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
};

// Counts configChanged announcements.
struct ChangeCounter {
    // The lambda captures this and the connection has no receiver object, so the counter must stay
    // alive and in place for as long as the controller can still announce changes.
    explicit ChangeCounter(ThemeController& controller)
    {
        QObject::connect(&controller, &ThemeController::configChanged, [this] { ++count; });
    }
    int count = 0;
};

// Gives nullopt when the key was never written, which lets tests tell "nothing saved" from
// "defaults saved".
std::optional<QString> storedTheme(TempPrefs& t)
{
    // A fresh store reads what was really written to the file.
    return Preferences(t.prefs.filePath()).getString(ThemeController::storageKey);
}

} // namespace

// ---- ThemeConfig -----------------------------------------------------------

TEST(ThemeConfig, DefaultsAndStoredText)
{
    const ThemeConfig config;
    EXPECT_EQ(config.preset(), AppMood::clean);
    EXPECT_FALSE(config.accent().has_value());
    EXPECT_FALSE(config.forceDark());
    EXPECT_EQ(config.cardShape(), CardShape::soft);
    // Comparing the dumped text pins the key order as well as the values; a JSON type that sorts
    // its keys would put accent first. An unset accent is written as an explicit null, not left
    // out.
    EXPECT_EQ(config.toJson().dump(), R"({"preset":"clean","accent":null,"forceDark":false,"cardShape":"soft"})");

    const ThemeConfig custom(AppMood::midnight, 0xFF8B5CF6u, true, CardShape::round);
    // The accent is stored as the decimal value of its 0xAARRGGBB number: 0xFF8B5CF6 is
    // 4287323382. Opaque colours exceed the signed 32-bit range, so the value has to be handled as
    // unsigned or wider.
    EXPECT_EQ(custom.toJson().dump(),
              R"({"preset":"midnight","accent":4287323382,"forceDark":true,"cardShape":"round"})");
    EXPECT_EQ(ThemeConfig::fromJson(custom.toJson()), custom);
}

TEST(ThemeConfig, LabelsAndRadii)
{
    // Indexed by the numeric value of the mood, so this list must follow the enum's order. A new
    // or moved preset needs the matching change here and in the icon count below.
    const QStringList labels = {"기본", "스노우", "모노", "따뜻", "로즈", "비비드", "다크", "미드나잇"};
    QStringList icons;
    for (AppMood mood : allAppMoods) {
        EXPECT_EQ(appMoodLabel(mood), labels[int(mood)]);
        // The name is what goes into the stored JSON, so it must map back to the same mood or a
        // saved preset would be lost on restart.
        EXPECT_EQ(appMoodFromName(appMoodName(mood).toStdString()), mood);
        icons << appMoodIcon(mood);
    }
    // Removing duplicates shrinks the list if two presets share an icon, so a size of 8 proves
    // them distinct.
    icons.removeDuplicates();
    EXPECT_EQ(icons.size(), 8) << "each preset has its own icon";

    EXPECT_EQ(cardShapeLabel(CardShape::sharp), "각진");
    EXPECT_EQ(cardShapeLabel(CardShape::soft), "기본");
    EXPECT_EQ(cardShapeLabel(CardShape::round), "둥근");
    EXPECT_EQ(cardShapeRadius(CardShape::sharp), 10.0);
    EXPECT_EQ(cardShapeRadius(CardShape::soft), 20.0);
    EXPECT_EQ(cardShapeRadius(CardShape::round), 30.0);
}

// One row of the reading table: a JSON text and the config it must give. The text has to be valid
// JSON even in failing rows, because it is parsed before the check.
struct FromJsonCase {
    const char* text;
    std::optional<ThemeConfig> expected; // none: the read fails
};

class ThemeConfigFromJson : public testing::TestWithParam<FromJsonCase> {};

TEST_P(ThemeConfigFromJson, ReadsTolerantly)
{
    const auto& c = GetParam();
    // Parsing stays outside EXPECT_THROW so that a typo in a row shows up as a parse error and
    // cannot pass for the FormatException expected from fromJson.
    const json value = json::parse(c.text);
    if (c.expected) {
        EXPECT_EQ(ThemeConfig::fromJson(value), *c.expected) << c.text;
    } else {
        EXPECT_THROW(ThemeConfig::fromJson(value), FormatException) << c.text;
    }
}

// Tolerance differs by field. A preset or cardShape that is unknown, wrongly cased or of the wrong
// type falls back to its default without disturbing the others: "Vivid" gives clean while "round"
// beside it is kept. A missing or null accent or forceDark also means the default, but a wrong
// type there fails the whole read. 4.0e9 fails although it is whole and fits 32 bits, because JSON
// parses it as a floating-point number.
INSTANTIATE_TEST_SUITE_P(
    Table, ThemeConfigFromJson,
    testing::Values(
        FromJsonCase{R"({})", ThemeConfig()},
        FromJsonCase{R"({"preset":"vivid","cardShape":"oval"})",
                     ThemeConfig(AppMood::vivid, std::nullopt, false, CardShape::soft)},
        FromJsonCase{R"({"preset":"Vivid","cardShape":"round"})",
                     ThemeConfig(AppMood::clean, std::nullopt, false, CardShape::round)},
        FromJsonCase{R"({"preset":5,"cardShape":true})", ThemeConfig()},
        FromJsonCase{R"({"preset":"dark","accent":4287323382,"forceDark":true,"cardShape":"sharp"})",
                     ThemeConfig(AppMood::dark, 0xFF8B5CF6u, true, CardShape::sharp)},
        FromJsonCase{R"({"accent":null,"forceDark":null})", ThemeConfig()},
        FromJsonCase{R"({"accent":4.0e9})", std::nullopt},
        FromJsonCase{R"({"accent":"4287323382"})", std::nullopt},
        FromJsonCase{R"({"forceDark":"true"})", std::nullopt},
        FromJsonCase{R"({"forceDark":1})", std::nullopt},
        FromJsonCase{R"([1,2])", std::nullopt}));

TEST(ThemeConfig, CopyWithClearAccentWins)
{
    // An accent left out of copyWith means "keep the old one", so removing it needs the separate
    // clearAccent flag, and that flag beats an accent passed in the same call.
    const ThemeConfig base(AppMood::rose, 0xFF112233u, false, CardShape::sharp);
    EXPECT_EQ(base.copyWith({.accent = 0xFF445566u, .clearAccent = true}),
              ThemeConfig(AppMood::rose, std::nullopt, false, CardShape::sharp));
    EXPECT_EQ(base.copyWith({.cardShape = CardShape::round}),
              ThemeConfig(AppMood::rose, 0xFF112233u, false, CardShape::round));
    // Half-transparent on purpose: building a QColor directly from a QRgb ignores alpha and would
    // give #FF112233 here.
    EXPECT_EQ(hex(*ThemeConfig(AppMood::clean, 0x80112233u, false, CardShape::soft).accentColor()), "#80112233");
}

// ---- ThemeController -------------------------------------------------------

TEST(ThemeController, NothingStoredKeepsDefault)
{
    TempPrefs t;
    ThemeController controller(t.prefs);
    test::await(controller.restored());
    EXPECT_EQ(controller.config(), ThemeConfig());
    EXPECT_FALSE(storedTheme(t).has_value()) << "restore writes nothing";
}

TEST(ThemeController, RestoresStoredPresetWithUnknownShape)
{
    TempPrefs t;
    t.prefs.setString(ThemeController::storageKey, R"({"preset":"vivid","accent":null,"forceDark":false,"cardShape":"blob"})");
    ThemeController controller(t.prefs);
    // Construction only starts the restore, which leaves time to attach the counter below before
    // the stored value is applied and announced.
    EXPECT_EQ(controller.config(), ThemeConfig()) << "default until the store is read";
    ChangeCounter changed(controller);
    test::await(controller.restored());
    EXPECT_EQ(controller.config(), ThemeConfig(AppMood::vivid, std::nullopt, false, CardShape::soft));
    EXPECT_EQ(changed.count, 1);
}

TEST(ThemeController, UnreadableStoredValueLeavesDefaultAndText)
{
    // Four ways to fail: a field of the wrong type, text that is not JSON, and valid JSON whose
    // top level is an array or a string rather than an object.
    const QString bad[] = {R"({"preset":"dark","accent":4.0e9})", "{not json", R"(["dark"])", R"("dark")"};
    for (const QString& text : bad) {
        TempPrefs t;
        t.prefs.setString(ThemeController::storageKey, text);
        ThemeController controller(t.prefs);
        test::await(controller.restored());
        EXPECT_EQ(controller.config(), ThemeConfig()) << text.toStdString();
        // The stored text must survive a failed restore unchanged; only a later change by the user
        // may replace it.
        EXPECT_EQ(storedTheme(t), text) << "not removed or rewritten";
    }

    TempPrefs t;
    // Here the key holds a number instead of a string, so the failure lies in the type of the
    // preference, before there is any JSON text to parse.
    t.prefs.setInt(ThemeController::storageKey, 7);
    ThemeController controller(t.prefs);
    test::await(controller.restored());
    EXPECT_EQ(controller.config(), ThemeConfig());
}

TEST(ThemeController, ChangesReplaceStateAndStore)
{
    TempPrefs t;
    t.prefs.setString(ThemeController::storageKey,
                      R"({"preset":"warm","accent":4278190335,"forceDark":true,"cardShape":"round"})");
    ThemeController controller(t.prefs);
    test::await(controller.restored());
    ASSERT_EQ(controller.config(), ThemeConfig(AppMood::warm, 0xFF0000FFu, true, CardShape::round));

    // Attached after the restore, so its announcement is not counted. The final count of 4 is one
    // each for setPreset, setAccent, setCardShape and resetAccent.
    ChangeCounter changed(controller);

    // Choosing the current preset again still drops the custom accent and the dark flag.
    controller.setPreset(AppMood::warm);
    EXPECT_EQ(changed.count, 1) << "announced at once";
    EXPECT_EQ(controller.config(), ThemeConfig(AppMood::warm, std::nullopt, false, CardShape::round));
    // Read back with no waiting in between, so the setter must have written the file by the time
    // it returns. The card shape is not part of a preset and stays round.
    EXPECT_EQ(storedTheme(t), R"({"preset":"warm","accent":null,"forceDark":false,"cardShape":"round"})");

    // A six-digit colour is opaque, so it is stored with alpha FF: 0xFF8B5CF6, or 4287323382.
    controller.setAccent(QColor(QStringLiteral("#8B5CF6")));
    EXPECT_EQ(storedTheme(t), R"({"preset":"warm","accent":4287323382,"forceDark":false,"cardShape":"round"})");

    controller.setCardShape(CardShape::sharp);
    EXPECT_EQ(storedTheme(t), R"({"preset":"warm","accent":4287323382,"forceDark":false,"cardShape":"sharp"})");

    controller.resetAccent();
    EXPECT_EQ(storedTheme(t), R"({"preset":"warm","accent":null,"forceDark":false,"cardShape":"sharp"})");
    EXPECT_EQ(changed.count, 4);
}

TEST(ThemeController, ResetAccentWithoutAccentStillStores)
{
    TempPrefs t;
    ThemeController controller(t.prefs);
    test::await(controller.restored());
    // The config does not change here, yet it is still written: setters do not skip a save because
    // the new value equals the old one.
    controller.resetAccent();
    EXPECT_EQ(storedTheme(t), R"({"preset":"clean","accent":null,"forceDark":false,"cardShape":"soft"})");
}

TEST(ThemeController, ChangeBeforeRestoreWins)
{
    TempPrefs t;
    t.prefs.setString(ThemeController::storageKey, R"({"preset":"rose"})");
    ThemeController controller(t.prefs);
    // Changed while the restore is still pending. The late restore must not overwrite it, and the
    // two are not merged: the change is applied to the defaults, so the stored rose preset gives
    // way to clean. restored() must still complete, or the await would not end.
    controller.setCardShape(CardShape::sharp);
    test::await(controller.restored());
    EXPECT_EQ(controller.config(), ThemeConfig(AppMood::clean, std::nullopt, false, CardShape::sharp));
    EXPECT_EQ(storedTheme(t), R"({"preset":"clean","accent":null,"forceDark":false,"cardShape":"sharp"})");
}

TEST(ThemeController, RestartRestoresSavedChoice)
{
    TempPrefs t;
    {
        ThemeController first(t.prefs);
        test::await(first.restored());
        // The preset has to come before the accent, since setPreset drops a custom accent.
        first.setPreset(AppMood::midnight);
        first.setAccent(QColor(QStringLiteral("#22C55E")));
    }
    // A second store on the same path takes its values from the file, so nothing held in memory by
    // the first one can make the test pass.
    Preferences reopened(t.prefs.filePath());
    ThemeController second(reopened);
    test::await(second.restored());
    EXPECT_EQ(second.config(), ThemeConfig(AppMood::midnight, 0xFF22C55Eu, false, CardShape::soft));
}

// ---- Theme construction ----------------------------------------------------

struct ThemeCase {
    // Also used as the suffix of the generated test name, so it must be unique and contain no
    // spaces or dashes.
    const char* name;
    ThemeConfig config;
    Brightness brightness;
    // Expected colours are written the way hex() prints them: upper case, alpha first.
    const char* primary;
    const char* secondary;
    const char* background;
    const char* surface;
    const char* ink;
    const char* inkSoft;
    const char* fieldFill;
    double radius;
};

class ThemeForConfig : public testing::TestWithParam<ThemeCase> {};

TEST_P(ThemeForConfig, BuildsRolesFromPaletteAndConfig)
{
    const auto& c = GetParam();
    // The same expected values are checked through the ThemeColorsX accessors and through the
    // component themes, so the two routes cannot drift apart.
    const Theme theme = AppTheme::themeForConfig(c.config);
    EXPECT_EQ(theme.brightness, c.brightness);
    EXPECT_EQ(theme.colors.brightness, c.brightness);
    EXPECT_EQ(hex(ThemeColorsX::accent(theme)), c.primary);
    EXPECT_EQ(hex(ThemeColorsX::accent2(theme)), c.secondary);
    EXPECT_EQ(hex(ThemeColorsX::bg(theme)), c.background);
    EXPECT_EQ(hex(ThemeColorsX::cardColor(theme)), c.surface);
    EXPECT_EQ(hex(ThemeColorsX::ink(theme)), c.ink);
    EXPECT_EQ(hex(ThemeColorsX::inkSoft(theme)), c.inkSoft);
    EXPECT_EQ(hex(theme.textField.fill), c.fieldFill);
    EXPECT_EQ(ThemeColorsX::cardRadius(theme), c.radius);
    EXPECT_EQ(theme.card.radius, c.radius);

    // Roles and controls that follow the same inputs everywhere.
    EXPECT_EQ(hex(theme.colors.onPrimary), "#FFFFFFFF");
    EXPECT_EQ(hex(theme.colors.onSecondary), "#FFFFFFFF");
    EXPECT_EQ(hex(theme.colors.error), hex(theme.named.danger));
    EXPECT_EQ(hex(theme.colors.onError), "#FFFFFFFF");
    EXPECT_EQ(hex(theme.card.color), c.surface);
    EXPECT_EQ(hex(theme.textField.hint), c.inkSoft);
    EXPECT_EQ(hex(theme.textField.focusedBorder.color), c.primary);
    EXPECT_EQ(theme.textField.focusedBorder.width, 1.6);
    EXPECT_EQ(theme.textField.border.width, 1.0);
    // rgb() leaves out alpha, so this compares only the base colour with the ink; the next line
    // checks the opacity, 0.08 * 255 = 20.4, stored as 20.
    EXPECT_EQ(theme.textField.border.color.rgb(), ThemeColorsX::ink(theme).rgb());
    EXPECT_EQ(theme.textField.border.color.alpha(), 20); // 8 %
    EXPECT_EQ(hex(theme.filledButton.background), c.primary);
    EXPECT_EQ(theme.divider.color.alpha(), 15); // 6 %
    EXPECT_EQ(hex(theme.topBar.foreground), c.ink);
    EXPECT_EQ(theme.topBar.background.alpha(), 0);
    EXPECT_EQ(hex(theme.text.largeBody.color), c.ink);
}

// A custom accent brings its own secondary colour: #22C55E gives #178841, the value darken returns
// for an amount of 0.14. Forcing dark on clean swaps the neutrals but keeps its accents, while
// midnight is already dark and comes out the same forced or not. The field fill is #1E1E27 in each
// dark row, whichever preset it belongs to.
INSTANTIATE_TEST_SUITE_P(
    Table, ThemeForConfig,
    testing::Values(
        ThemeCase{"defaults", ThemeConfig(), Brightness::light, "#FF6366F1", "#FF4338CA", "#FFF5F5F7", "#FFFFFFFF",
                  "#FF16161C", "#FF71717F", "#FFFFFFFF", 20.0},
        ThemeCase{"vivid_custom_accent", ThemeConfig(AppMood::vivid, 0xFF22C55Eu, false, CardShape::round),
                  Brightness::light, "#FF22C55E", "#FF178841", "#FFEEF0FF", "#FFFFFFFF", "#FF1A1430", "#FF6B6685",
                  "#FFFFFFFF", 30.0},
        ThemeCase{"midnight", ThemeConfig(AppMood::midnight, std::nullopt, false, CardShape::sharp), Brightness::dark,
                  "#FF5B8DEF", "#FF4574D4", "#FF0E1420", "#FF19212F", "#FFE6EBF2", "#FF8B97A8", "#FF1E1E27", 10.0},
        ThemeCase{"clean_force_dark", ThemeConfig(AppMood::clean, std::nullopt, true, CardShape::soft),
                  Brightness::dark, "#FF6366F1", "#FF4338CA", "#FF0B0B11", "#FF17171F", "#FFF5F5F7", "#FF9A9AA8",
                  "#FF1E1E27", 20.0},
        ThemeCase{"midnight_force_dark_keeps_own_neutrals", ThemeConfig(AppMood::midnight, std::nullopt, true, CardShape::soft),
                  Brightness::dark, "#FF5B8DEF", "#FF4574D4", "#FF0E1420", "#FF19212F", "#FFE6EBF2", "#FF8B97A8",
                  "#FF1E1E27", 20.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Every preset, light and forced dark: lock, danger and success icons, and on a
// dark card each site's link square, stand out from the card (3:1, as for any icon).
TEST(AppTheme, NamedAndSiteColoursReadOnEveryCard)
{
    const QStringList sites = {"Instagram", "YouTube", "Naver", "GitHub", "Supabase", "Google", "Twitter", "X", ""};
    for (const AppMood mood : allAppMoods) {
        // Forcing dark changes the card colour of a light preset, so the same icon colours have to
        // be measured against both cards.
        for (const bool forceDark : {false, true}) {
            const Theme theme = AppTheme::themeForConfig(ThemeConfig(mood, std::nullopt, forceDark, CardShape::soft));
            const QColor card = ThemeColorsX::cardColor(theme);
            const QString where = appMoodName(mood) + (forceDark ? " forced dark" : "");
            for (const QColor& color : {theme.named.lock, theme.named.danger, theme.named.success})
                EXPECT_GE(contrastRatio(color, card), 3.0) << where.toStdString() << " " << hex(color).toStdString();
            if (!theme.isDark())
                continue; // brand colours stay as the brands draw them on a light card
            for (const QString& site : sites) {
                const QColor color = AppTheme::siteColor(site, theme.brightness);
                EXPECT_GE(contrastRatio(color, card), 3.0) << where.toStdString() << " " << site.toStdString();
            }
        }
    }
    // This near-black suits a light card only: on the #17171F card of forced-dark clean it would
    // reach a contrast of about 1.2, which is why siteColor also takes the brightness.
    EXPECT_EQ(hex(AppTheme::siteColor("github", Brightness::light)), "#FF24292E");
    // An unknown site gets the default accent colour instead of an invalid one.
    EXPECT_EQ(hex(AppTheme::siteColor("nowhere", Brightness::dark)), "#FF6366F1");
}

TEST(AppTheme, TextStylesAndFont)
{
    const Theme theme = AppTheme::themeForConfig(ThemeConfig());
    EXPECT_EQ(theme.fontFamily, "Pretendard");
    EXPECT_EQ(theme.filledButton.fontFamily, "Pretendard");
    EXPECT_EQ(theme.text.smallDisplay.weight, 800);
    EXPECT_EQ(theme.text.smallDisplay.letterSpacing, -0.5);
    EXPECT_EQ(theme.text.mediumHeadline.weight, 800);
    EXPECT_EQ(theme.text.largeTitle.weight, 700);
    EXPECT_EQ(theme.text.largeTitle.letterSpacing, -0.3);
    EXPECT_EQ(theme.text.mediumTitle.weight, 700);
    // Unset is different from zero: these optional fields stay empty where a style does not
    // specify a value.
    EXPECT_FALSE(theme.text.mediumTitle.letterSpacing.has_value());
    EXPECT_EQ(theme.text.mediumBody.lineHeight, 1.4);
    EXPECT_FALSE(theme.text.smallDisplay.lineHeight.has_value());
}

TEST(AppTheme, ShadowsHairlineAndTokens)
{
    const QList<Shadow> dark = AppTheme::softShadow(true);
    // ASSERT rather than EXPECT, because the lines below index into the list and must not run if
    // it is shorter.
    ASSERT_EQ(dark.size(), 1);
    EXPECT_EQ(dark[0].color.rgb(), qRgb(0, 0, 0));
    EXPECT_EQ(dark[0].color.alpha(), 71); // 28 %
    EXPECT_EQ(std::tuple(dark[0].dx, dark[0].dy, dark[0].blur), std::tuple(0.0, 4.0, 16.0));

    const QList<Shadow> light = AppTheme::softShadow(false);
    ASSERT_EQ(light.size(), 2);
    EXPECT_EQ(light[0].color.rgb(), qRgb(0x0B, 0x0B, 0x1A));
    EXPECT_EQ(light[0].color.alpha(), 11); // 4.5 %
    EXPECT_EQ(std::tuple(light[0].dx, light[0].dy, light[0].blur), std::tuple(0.0, 4.0, 16.0));
    EXPECT_EQ(light[1].color.alpha(), 5); // 2 %
    EXPECT_EQ(std::tuple(light[1].dx, light[1].dy, light[1].blur), std::tuple(0.0, 1.0, 2.0));

    const Theme midnight = AppTheme::themeForConfig(ThemeConfig(AppMood::midnight, std::nullopt, false, CardShape::soft));
    const BorderLine line = AppTheme::hairline(midnight);
    EXPECT_EQ(line.width, 1.0);
    // The hairline is the theme's ink, #E6EBF2 for midnight, at 6 % opacity unless another is
    // passed. With 0.5 the alpha is 127.5, which comes out as 128.
    EXPECT_EQ(line.color.rgb(), qRgb(0xE6, 0xEB, 0xF2));
    EXPECT_EQ(line.color.alpha(), 15);
    EXPECT_EQ(AppTheme::hairline(midnight, 0.5).color.alpha(), 128);

    Theme bare = midnight;
    // Tokens and onSurfaceVariant are optional in a theme, so the accessors need fallbacks: a
    // radius of 20, the same as the soft shape, and the plain ink for the softer one.
    bare.tokens.reset();
    EXPECT_EQ(ThemeColorsX::cardRadius(bare), 20.0);
    bare.colors.onSurfaceVariant.reset();
    EXPECT_EQ(ThemeColorsX::inkSoft(bare), ThemeColorsX::ink(bare));

    const KeptoTokens sharp{10.0};
    // Linear between the two radii: 10 + (30 - 10) * 0.25 = 15. With no target to move towards,
    // the starting value is kept whatever the fraction.
    EXPECT_EQ(sharp.lerp(KeptoTokens{30.0}, 0.25).cardRadius, 15.0);
    EXPECT_EQ(sharp.lerp(std::nullopt, 0.5).cardRadius, 10.0);
}

TEST(AppTheme, PalettesAreOpaqueAndDarkOnlyForDarkPresets)
{
    for (AppMood mood : allAppMoods) {
        const Palette& p = paletteFor(mood);
        // A new dark preset must be added here as well. This is the palette's own brightness,
        // before any forced dark.
        const bool darkPreset = mood == AppMood::dark || mood == AppMood::midnight;
        EXPECT_EQ(p.brightness == Brightness::dark, darkPreset) << appMoodName(mood).toStdString();
        // Contrast checks and derived colours assume solid base colours, so translucency is
        // applied later, as in the borders and shadows.
        for (const QColor& c : {p.bg, p.card, p.ink, p.inkSoft, p.accent, p.accent2})
            EXPECT_EQ(c.alpha(), 255);
    }
    EXPECT_EQ(hex(paletteFor(AppMood::warm).card), "#FFFFFDF8");
    EXPECT_EQ(hex(paletteFor(AppMood::rose).accent2), "#FFB8547A");
}

// ---- hexColor and darken ---------------------------------------------------

TEST(HexColor, ReadsStoredColourTexts)
{
    // Spaces and leading # signs are stripped, then the rest is read as one hex number. Exactly
    // six digits get alpha FF; other lengths are taken as they are, so "FFF" becomes 0x00000FFF,
    // fully transparent, and not the CSS shorthand for white. A non-hex character, nothing left
    // after stripping, or no text at all gives the fallback #6366F1.
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {QStringLiteral("#22c55e"), "#FF22C55E"},
        {QStringLiteral("22C55E"), "#FF22C55E"},
        {QStringLiteral("  #22C55E \n"), "#FF22C55E"},
        {QStringLiteral("##22C55E"), "#FF22C55E"},
        {QStringLiteral("8022C55E"), "#8022C55E"},
        {QStringLiteral("#00ffffff"), "#00FFFFFF"},
        {QStringLiteral("FFF"), "#00000FFF"},
        {QStringLiteral("1FF22C55E"), "#FF22C55E"}, // bits above 32 are dropped
        {QStringLiteral("zz22C55E"), "#FF6366F1"},
        {QStringLiteral("22C55G"), "#FF6366F1"},
        {QStringLiteral("# "), "#FF6366F1"},
        {QString(), "#FF6366F1"},
        {std::nullopt, "#FF6366F1"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(hex(hexColor(text)), expected) << (text ? text->toStdString() : "<none>");
}

// The amount is subtracted from the HSL lightness, not multiplied into it. For grey 0x80, 128 /
// 255 = 0.502, less 0.2 is 0.302, and 0.302 * 255 rounds to 77, or 0x4D.
TEST(Darken, LowersLightnessKeepingHueAndAlpha)
{
    EXPECT_EQ(hex(darken(QColor(0x22, 0xC5, 0x5E), 0.14)), "#FF178841");
    EXPECT_EQ(hex(darken(QColor(0x80, 0x80, 0x80), 0.2)), "#FF4D4D4D");
    EXPECT_EQ(hex(darken(QColor(0x8B, 0x5C, 0xF6), 0.3)), "#FF3C0AAF");
    EXPECT_EQ(hex(darken(QColor(0xFF, 0xFF, 0xFF), 0.5)), "#FF808080");
    // A zero amount must return the colour exactly, so the trip to HSL and back may not shift a
    // channel by rounding.
    EXPECT_EQ(hex(darken(QColor(0x63, 0x66, 0xF1), 0.0)), "#FF6366F1");
    // Lightness below the amount clamps to black; alpha is untouched.
    EXPECT_EQ(hex(darken(QColor(0x30, 0x10, 0x10, 0x80), 0.5)), "#80000000");
    // A negative amount lightens, clamped to white.
    EXPECT_EQ(hex(darken(QColor(0xEE, 0xEE, 0xEE), -0.5)), "#FFFFFFFF");
}
