#include "shell/shadow_image.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace kepto {
namespace shadow_image {

namespace {

constexpr int kMaxSide = 4096;
constexpr double kMaxScale = 4.0;
constexpr double kPi = 3.14159265358979323846;

double gaussian(double x, double sigma)
{
    return std::exp(-(x * x) / (2.0 * sigma * sigma)) / (std::sqrt(2.0 * kPi) * sigma);
}

// std::erf rounds to exactly ±1 from 6 on; skipping the call there saves its exp.
double erf(double x)
{
    return x >= 6.0 ? 1.0 : x <= -6.0 ? -1.0 : std::erf(x);
}

// The blurred box's coverage along one pixel row: exact along x, sampled along y.
// Everything that does not depend on the column (the sample heights, their
// Gaussian weights, the box's half-width at each) is worked out once per row;
// a column then costs two erf per sample.
class ShadowRow {
public:
    static constexpr int kSteps = 16;

    ShadowRow(double left, double top, double right, double bottom, double py, double sigma, double corner)
        : m_centreX((left + right) / 2)
        , m_scale(std::sqrt(0.5) / sigma)
    {
        const double halfW = (right - left) / 2;
        const double halfH = (bottom - top) / 2;
        const double y = py - (top + bottom) / 2;
        const double low = y - halfH;
        const double high = y + halfH;
        const double start = std::clamp(-3.0 * sigma, low, high);
        const double end = std::clamp(3.0 * sigma, low, high);
        m_step = (end - start) / kSteps;
        double t = start + m_step / 2;
        for (int i = 0; i < kSteps; ++i, t += m_step) {
            const double delta = std::min(halfH - corner - std::abs(y - t), 0.0);
            m_curved[i] = halfW - corner + std::sqrt(std::max(0.0, corner * corner - delta * delta));
            m_weight[i] = gaussian(t, sigma);
            m_first[i] = i;
            for (int j = 0; j < i; ++j) {
                if (m_curved[j] == m_curved[i]) {
                    m_first[i] = j;
                    break;
                }
            }
        }
    }

    double coverage(double px) const
    {
        const double x = px - m_centreX;
        double value = 0;
        std::array<double, kSteps> across{};
        for (int i = 0; i < kSteps; ++i) {
            // Away from the corners every sample sees the same half-width: one evaluation serves them all.
            across[i] = m_first[i] < i ? across[m_first[i]]
                                       : 0.5 * (erf((x + m_curved[i]) * m_scale) - erf((x - m_curved[i]) * m_scale));
            value += across[i] * m_weight[i] * m_step;
        }
        return std::clamp(value, 0.0, 1.0);
    }

private:
    double m_centreX;
    double m_scale;
    double m_step = 0;
    std::array<double, kSteps> m_curved{};
    std::array<double, kSteps> m_weight{};
    std::array<int, kSteps> m_first{}; // the first sample with the same half-width
};

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

double sigmaOf(double blur)
{
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

int marginOf(const QList<Shadow>& shadows)
{
    double margin = 0;
    for (const Shadow& s : shadows)
        margin = std::max(margin, 3 * sigmaOf(s.blur) + std::abs(s.dx) + std::abs(s.dy));
    return int(std::ceil(margin));
}

Plan plan(const QList<Shadow>& shadows, double radius, double width, double height, double scale)
{
    Plan result;
    if (shadows.isEmpty() || !(width >= 1) || !(height >= 1) || width > kMaxSide || height > kMaxSide)
        return result;
    result.margin = marginOf(shadows);
    double reach = 0;
    double blur = 0;
    for (const Shadow& s : shadows) {
        reach = std::max({reach, std::abs(s.dx), std::abs(s.dy)});
        blur = std::max(blur, 3 * sigmaOf(s.blur));
    }
    const double r = std::clamp(radius, 0.0, std::min(width, height) / 2);
    // The smallest box whose middle row and column, for every offset shadow,
    // lie past the corners' curve and beyond the blur's reach from either
    // edge: stretching them reproduces any larger box. Each direction on its
    // own, so a thin row still stretches along its length.
    const int side = 2 * int(std::ceil(std::max(r, blur) + reach)) + 1;
    Request request;
    request.radius = r;
    request.shadows = shadows;
    const auto fit = [&](double length, int& border) {
        if (length >= side) {
            border = result.margin + side / 2;
            return side;
        }
        return int(std::lround(length));
    };
    const int boxWidth = fit(width, result.borderX);
    const int boxHeight = fit(height, result.borderY);
    request.box = QSize(boxWidth, boxHeight);
    request.scale = std::isfinite(scale) ? std::clamp(scale, 1.0, kMaxScale) : 1.0;
    result.source = QStringLiteral("image://shadow/") + requestId(request);
    return result;
}

QImage render(QSize box, double radius, const QList<Shadow>& shadows, int margin, double scale)
{
    const QSize logical(box.width() + 2 * margin, box.height() + 2 * margin);
    QImage image(int(std::ceil(logical.width() * scale)), int(std::ceil(logical.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    const double corner = std::min(radius, std::min(box.width(), box.height()) / 2.0);
    std::vector<std::optional<ShadowRow>> rows(size_t(shadows.size()));
    for (int row = 0; row < image.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        const double py = (row + 0.5) / scale;
        for (qsizetype i = 0; i < shadows.size(); ++i) {
            const Shadow& s = shadows[i];
            const double sigma = sigmaOf(s.blur);
            const double left = margin + s.dx, top = margin + s.dy;
            if (sigma > 0)
                rows[size_t(i)].emplace(left, top, left + box.width(), top + box.height(), py, sigma, corner);
        }
        for (int col = 0; col < image.width(); ++col) {
            const double px = (col + 0.5) / scale;
            double r = 0, g = 0, b = 0, a = 0;
            for (qsizetype i = 0; i < shadows.size(); ++i) {
                const Shadow& s = shadows[i];
                const double sigma = sigmaOf(s.blur);
                double cover = 0;
                const double left = margin + s.dx, top = margin + s.dy;
                const double right = left + box.width(), bottom = top + box.height();
                if (sigma > 0)
                    cover = rows[size_t(i)]->coverage(px);
                else
                    cover = px >= left && px < right && py >= top && py < bottom ? 1 : 0;
                // Later shadows go under the earlier ones.
                const double weight = cover * s.color.alphaF() * (1 - a);
                r += s.color.redF() * weight;
                g += s.color.greenF() * weight;
                b += s.color.blueF() * weight;
                a += weight;
            }
            line[col] = qRgba(int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255)),
                              int(std::lround(a * 255)));
        }
    }
    return image;
}

QString requestId(const Request& request)
{
    QStringList parts{QStringLiteral("%1x%2@%3").arg(request.box.width()).arg(request.box.height()).arg(number(request.scale)),
                      number(request.radius)};
    for (const Shadow& s : request.shadows) {
        parts.append(s.color.name(QColor::HexArgb).mid(1) + ',' + number(s.dx) + ',' + number(s.dy) + ','
                     + number(s.blur));
    }
    return parts.join('/');
}

std::optional<Request> parseRequestId(const QString& id)
{
    const QStringList parts = id.split('/');
    if (parts.size() < 3)
        return std::nullopt;
    Request request;
    const QStringList sizeAndScale = parts[0].split('@');
    if (sizeAndScale.size() != 2)
        return std::nullopt;
    bool okS = false;
    request.scale = sizeAndScale[1].toDouble(&okS);
    if (!okS || !(request.scale >= 1.0 && request.scale <= kMaxScale))
        return std::nullopt;
    const QStringList size = sizeAndScale[0].split('x');
    bool okW = false, okH = false, okR = false;
    if (size.size() != 2)
        return std::nullopt;
    request.box = QSize(size[0].toInt(&okW), size[1].toInt(&okH));
    request.radius = parts[1].toDouble(&okR);
    if (!okW || !okH || !okR || request.box.width() < 1 || request.box.height() < 1
        || request.box.width() > kMaxSide || request.box.height() > kMaxSide
        || !(request.radius >= 0 && request.radius <= kMaxSide))
        return std::nullopt;
    for (qsizetype i = 2; i < parts.size(); ++i) {
        const QStringList fields = parts[i].split(',');
        if (fields.size() != 4 || fields[0].size() != 8)
            return std::nullopt;
        bool okC = false, okX = false, okY = false, okB = false;
        const uint argb = fields[0].toUInt(&okC, 16);
        Shadow s{QColor::fromRgba(argb), fields[1].toDouble(&okX), fields[2].toDouble(&okY), fields[3].toDouble(&okB)};
        if (!okC || !okX || !okY || !okB || !(std::abs(s.dx) <= 256) || !(std::abs(s.dy) <= 256)
            || !(s.blur >= 0 && s.blur <= 256))
            return std::nullopt;
        request.shadows.append(s);
    }
    return request;
}

} // namespace shadow_image

namespace {

// Beyond this many kept pictures the folder is emptied: the looks a user cycles
// through need a few dozen at most.
constexpr int kMaxKept = 400;

// The same pixel bytes read as another 32-bit format.
QImage asFormat(const QImage& image, QImage::Format format)
{
    return QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), format).copy();
}

} // namespace

ShadowImageProvider::ShadowImageProvider(QString cacheDir)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_cacheDir(std::move(cacheDir))
{
}

QString ShadowImageProvider::defaultCacheDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/shadows-v1");
}

QImage ShadowImageProvider::requestImage(const QString& id, QSize* size, const QSize&)
{
    const auto request = shadow_image::parseRequestId(id);
    QImage image;
    QString kept;
    if (request && !m_cacheDir.isEmpty()) {
        kept = m_cacheDir + u'/'
             + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex())
             + QStringLiteral(".png");
        // A damaged or foreign file simply fails to load, or loads at the wrong size: drawn anew.
        // Read as PNG only: guessing the format would load every picture plugin first.
        QFile file(kept);
        QImageReader reader(&file, "png");
        reader.setAutoDetectImageFormat(false);
        if (file.open(QIODevice::ReadOnly) && reader.read(&image)) {
            const int margin = shadow_image::marginOf(request->shadows);
            const QSize expected(int(std::ceil((request->box.width() + 2 * margin) * request->scale)),
                                 int(std::ceil((request->box.height() + 2 * margin) * request->scale)));
            // Kept as the premultiplied bytes themselves (see below): read back bit for bit.
            image = image.size() != expected ? QImage()
                                             : asFormat(image.convertToFormat(QImage::Format_ARGB32),
                                                        QImage::Format_ARGB32_Premultiplied);
        }
    }
    if (request && image.isNull()) {
        image = shadow_image::render(request->box, request->radius, request->shadows,
                                     shadow_image::marginOf(request->shadows), request->scale);
        if (!kept.isEmpty() && !image.isNull() && QDir().mkpath(m_cacheDir)) {
            QDir dir(m_cacheDir);
            if (dir.entryList(QDir::Files).size() >= kMaxKept)
                for (const QString& name : dir.entryList(QDir::Files))
                    dir.remove(name);
            // The premultiplied bytes as they are, without the lossy conversion a
            // premultiplied picture gets on its way into a PNG file.
            QSaveFile file(kept);
            if (file.open(QIODevice::WriteOnly) && asFormat(image, QImage::Format_ARGB32).save(&file, "PNG"))
                file.commit();
        }
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace kepto
