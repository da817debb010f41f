/*
 * Compares shadow pictures pixel by pixel and checks the addresses by which they are requested.
 * plan() turns shadows, radius and box size into a source address with a margin and borders;
 * parseRequestId() reads the part after the provider's prefix back into a request, and render()
 * draws it. ShadowImageProvider goes from address to picture in one call and, given a directory,
 * keeps its pictures there. The tests walk the same path by hand to compare a small stretched
 * patch with a drawing of the whole box.
 */
#include "shell/shadow_image.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace kepto;
using namespace kepto::shadow_image;

namespace {

// Two layers that differ in opacity and offset. The round-trip test relies on there being two,
// with a dy of 1 in the second.
const QList<Shadow> kLight{
    {QColor::fromRgbF(0.04f, 0.04f, 0.1f, 0.3f), 0, 4, 16},
    {QColor::fromRgbF(0.04f, 0.04f, 0.1f, 0.2f), 0, 1, 2},
};

// The nine-patch stretched the way BorderImage does it: the middle row and
// column repeated to the target's size.
QImage stretched(const QImage& patch, int borderX, int borderY, QSize target, int margin)
{
    // The patch includes the margin around the box, so the result needs it on both sides too.
    // Keeping the patch's format lets pixel values be copied as they are.
    QImage out(target.width() + 2 * margin, target.height() + 2 * margin, patch.format());
    const int extraX = out.width() - patch.width();
    const int extraY = out.height() - patch.height();
    for (int y = 0; y < out.height(); ++y) {
        // Row borderY is read extraY + 1 times, and later rows are shifted back. With a border of
        // 3, a patch of 7 rows and 12 rows wanted, extraY is 5: rows 3 to 8 read row 3, row 9
        // reads row 4 and row 11 reads row 6. With extraY 0 the rows map one to one, which covers
        // a patch that is not split vertically.
        const int sy = y < borderY || extraY == 0 ? y : (y < borderY + extraY + 1 ? borderY : y - extraY);
        for (int x = 0; x < out.width(); ++x) {
            const int sx = x < borderX || extraX == 0 ? x : (x < borderX + extraX + 1 ? borderX : x - extraX);
            out.setPixel(x, y, patch.pixel(sx, sy));
        }
    }
    return out;
}

// The worst difference in a single channel of a single pixel, so one bad spot cannot be averaged
// away. Loops over the size of a; b must be at least as large.
int largestDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

TEST(ShadowImage, StretchedNinePatchMatchesTheShadowOfTheWholeBox)
{
    const struct {
        QList<Shadow> shadows;
        double radius;
        QSize target;
    } cases[] = {
        {kLight, 20, {240, 180}},
        {kLight, 14, {97, 301}},
        {{{QColor(99, 102, 241, 90), 0, 6, 14}}, 10, {200, 80}}, // a coloured glow
        {{{QColor(0, 0, 0, 71), -3, 5, 16}}, 0, {140, 150}},     // square corners, offset both ways
        {kLight, 14, {1060, 58}},                                // a list row: stretched along only
    };
    for (const auto& c : cases) {
        // The namespace has to be spelled out, since the variable plan already hides the function
        // of that name in its own initialiser.
        const Plan plan = shadow_image::plan(c.shadows, c.radius, c.target.width(), c.target.height());
        ASSERT_GT(plan.borderX, 0) << c.target.width() << "x" << c.target.height();
        const auto request = parseRequestId(plan.source.mid(QStringLiteral("image://shadow/").size()));
        ASSERT_TRUE(request);
        const QImage patch = render(request->box, request->radius, request->shadows, plan.margin);
        ASSERT_EQ(patch.width(), 2 * plan.borderX + 1);
        // A split axis has two borders and one pixel to repeat between them. For the 1060 x 58 row
        // borderY may be 0, and then the patch must already have the full height of 58 plus both
        // margins.
        ASSERT_EQ(patch.height(), plan.borderY > 0 ? 2 * plan.borderY + 1 : c.target.height() + 2 * plan.margin);
        const QImage whole = render(c.target, c.radius, c.shadows, plan.margin);
        EXPECT_LE(largestDifference(stretched(patch, plan.borderX, plan.borderY, c.target, plan.margin), whole), 1)
            << c.target.width() << "x" << c.target.height();
    }
}

TEST(ShadowImage, ShapeOfTheShadow)
{
    const QList<Shadow> one{{QColor(0, 0, 0, 128), 0, 0, 10}};
    const int margin = marginOf(one);
    const QImage image = render({100, 60}, 12, one, margin);
    ASSERT_EQ(image.size(), QSize(100 + 2 * margin, 60 + 2 * margin));
    // Full strength well inside, nothing at the far edge, symmetric without an offset.
    EXPECT_NEAR(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 128, 1);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, 0)), 0);
    // A coarse grid over the left half is enough, as the right half is reached through the
    // mirrored column.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width() / 2; x += 5)
            EXPECT_EQ(image.pixel(x, y), image.pixel(image.width() - 1 - x, y)) << x << "," << y;
    // Fading outwards across the edge, and a rounded corner fades sooner than a side.
    const int mid = image.height() / 2;
    // The box's left edge is at x = margin: these points lie 2 pixels inside it, then 4 and 12
    // outside. The point (margin, margin) below is the corner of the box's rectangle, which a
    // radius of 12 leaves outside the rounded shape.
    EXPECT_GT(qAlpha(image.pixel(margin + 2, mid)), qAlpha(image.pixel(margin - 4, mid)));
    EXPECT_GT(qAlpha(image.pixel(margin - 4, mid)), qAlpha(image.pixel(margin - 12, mid)));
    EXPECT_LT(qAlpha(image.pixel(margin, margin)), qAlpha(image.pixel(margin, mid)));

    // An offset moves it: below the box is darker than above.
    const QList<Shadow> dropped{{QColor(0, 0, 0, 128), 0, 6, 10}};
    const QImage drop = render({100, 60}, 12, dropped, marginOf(dropped));
    const int m = marginOf(dropped);
    EXPECT_GT(qAlpha(drop.pixel(drop.width() / 2, m + 60 + 3)), qAlpha(drop.pixel(drop.width() / 2, m - 3)));
}

TEST(ShadowImage, PlanFallsBackToTheExactSizeForSmallBoxesAndToNothing)
{
    const QList<Shadow> glow{{QColor(236, 72, 153, 90), 0, 3, 8}};
    // A radius of 19 on a 38 pixel box makes a circle with no straight part to repeat. Both
    // borders are then 0 and the address carries the box's real size.
    const Plan small = plan(glow, 19, 38, 38);
    EXPECT_EQ(small.borderX, 0);
    EXPECT_EQ(small.borderY, 0);
    EXPECT_TRUE(small.source.startsWith(QStringLiteral("image://shadow/38x38@1/19/")));
    EXPECT_EQ(small.margin, marginOf(glow));

    EXPECT_TRUE(plan({}, 10, 100, 100).source.isEmpty());
    EXPECT_TRUE(plan(glow, 10, 0, 100).source.isEmpty());
    EXPECT_TRUE(plan(glow, 10, 100, std::nan("")).source.isEmpty());
    // A radius larger than the box is clamped like the box's own corners.
    EXPECT_EQ(plan(glow, 500, 300, 300).source, plan(glow, 150, 300, 300).source);
}

TEST(ShadowImage, RequestAddressesRoundTripAndOthersAreRefused)
{
    const Request request{{41, 41}, 14.5, kLight};
    const auto back = parseRequestId(requestId(request));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->box, request.box);
    EXPECT_DOUBLE_EQ(back->radius, 14.5);
    ASSERT_EQ(back->shadows.size(), 2);
    // The address writes a colour as eight hex digits, so colours made from floats can only be
    // compared at 8 bits a channel.
    EXPECT_EQ(back->shadows[0].color.rgba(), kLight[0].color.rgba());
    EXPECT_DOUBLE_EQ(back->shadows[1].dy, 1);

    // Variations on the valid form 40x40@1/3/ff000000,0,0,4, with parts missing, malformed or out
    // of range. A ratio of 0.5 or 9 is refused here, whereas plan() brings such ratios into range
    // before it writes the address.
    for (const char* id : {"", "40x40@1", "40x40@1/3", "40@1/3/ff000000,0,0,4", "0x40@1/3/ff000000,0,0,4",
                           "99999x40@1/3/ff000000,0,0,4", "40x40@1/-1/ff000000,0,0,4", "40x40@1/3/ff0000,0,0,4",
                           "40x40@1/3/ff000000,0,0", "40x40@1/3/zz000000,0,0,4", "40x40@1/3/ff000000,0,0,-4",
                           "40x40@1/3/ff000000,0,0,9999", "40x40@1/3/ff000000,0,nan,4", "40x40/3/ff000000,0,0,4",
                           "40x40@0.5/3/ff000000,0,0,4", "40x40@9/3/ff000000,0,0,4", "40x40@x/3/ff000000,0,0,4"}) {
        EXPECT_FALSE(parseRequestId(QString::fromLatin1(id))) << id;
    }
    ShadowImageProvider provider;
    QSize size;
    EXPECT_TRUE(provider.requestImage(QStringLiteral("garbage"), &size, {}).isNull());
    EXPECT_FALSE(provider.requestImage(requestId(request), &size, {}).isNull());
    EXPECT_EQ(size, QSize(41 + 2 * marginOf(kLight), 41 + 2 * marginOf(kLight)));
}

TEST(ShadowImage, ScaledScreensGetAPictureOfTheirPixels)
{
    // Qt takes a provider's picture to be made for the screen's pixel ratio.
    const Plan plan = shadow_image::plan(kLight, 20, 300, 200, 1.5);
    const auto request = parseRequestId(plan.source.mid(QStringLiteral("image://shadow/").size()));
    ASSERT_TRUE(request);
    EXPECT_DOUBLE_EQ(request->scale, 1.5);
    const QImage plain = render(request->box, request->radius, request->shadows, plan.margin);
    const QImage scaled = render(request->box, request->radius, request->shadows, plan.margin, 1.5);
    EXPECT_EQ(scaled.width(), int(std::ceil(plain.width() * 1.5)));
    // The same shadow, sampled finer: the middle and the far corner agree.
    EXPECT_NEAR(qAlpha(scaled.pixel(scaled.width() / 2, scaled.height() / 2)),
                qAlpha(plain.pixel(plain.width() / 2, plain.height() / 2)), 1);
    EXPECT_EQ(qAlpha(scaled.pixel(0, 0)), 0);

    // Out-of-range ratios fall back to what a screen can have.
    EXPECT_TRUE(shadow_image::plan(kLight, 20, 300, 200, 0.5).source.contains(QStringLiteral("@1/")));
    // NaN needs its own handling: it compares false with everything, so std::clamp would hand it
    // back unchanged.
    EXPECT_TRUE(shadow_image::plan(kLight, 20, 300, 200, std::nan("")).source.contains(QStringLiteral("@1/")));
    EXPECT_TRUE(shadow_image::plan(kLight, 20, 300, 200, 12).source.contains(QStringLiteral("@4/")));
}

TEST(ShadowImage, KeptPicturesAreReadBackBitForBit)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("shadows"));
    const Request request{{41, 41}, 14.5, kLight};
    const QString id = requestId(request);
    // Drawn from the address, as the provider draws it (its numbers are rounded).
    const auto parsed = parseRequestId(id);
    ASSERT_TRUE(parsed);
    const QImage drawn = render(parsed->box, parsed->radius, parsed->shadows, marginOf(parsed->shadows));

    QSize size;
    // A new provider for each request, so a picture can come back only through the directory and
    // not from a member of an earlier one.
    EXPECT_EQ(ShadowImageProvider(cache).requestImage(id, &size, {}), drawn);
    const QStringList kept = QDir(cache).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);

    // A later start reads the kept file: the same bytes, premultiplied as drawn.
    const QImage again = ShadowImageProvider(cache).requestImage(id, &size, {});
    // Converting between premultiplied and straight alpha can lose low bits, which would break the
    // exact comparison.
    EXPECT_EQ(again.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(again, drawn);

    // A damaged file, or a picture of another size under that name, is drawn anew.
    for (const QByteArray& content : {QByteArray("not a picture"), QByteArray()}) {
        QFile file(QDir(cache).filePath(kept.first()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The empty array stands for the second kind of damage: a readable PNG of the wrong size,
        // which decoding alone would accept.
        if (content.isEmpty())
            QImage(7, 7, QImage::Format_ARGB32).save(&file, "PNG");
        else
            file.write(content);
        file.close();
        // Asked twice on purpose: first with the bad file in place, then with whatever the first
        // request left on disk.
        EXPECT_EQ(ShadowImageProvider(cache).requestImage(id, &size, {}), drawn);
        EXPECT_EQ(ShadowImageProvider(cache).requestImage(id, &size, {}), drawn);
    }
}

} // namespace
