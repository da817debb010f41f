#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

#include <optional>

namespace kepto {

// Soft shadows as pictures: a rounded box's drop shadows rendered once on the
// CPU and drawn as a nine-patch (BorderImage), so every card of one look
// shares a single small texture and no renderer runs per-pixel shadow maths.
namespace shadow_image {

// The theme's drop shadow (colour, offset, blur radius).
using kepto::Shadow;

// How a shadow is drawn around a target: the picture's address (under the
// "shadow" provider), how far it reaches past the target, and the nine-patch
// borders across and down (0 where the picture has the target's exact size).
struct Plan {
    QString source;
    int margin = 0;
    int borderX = 0;
    int borderY = 0;
};

// A blur radius as the Gaussian's standard deviation.
double sigmaOf(double blur);
// How far the shadows reach past the box on every side.
int marginOf(const QList<Shadow>& shadows);

// `scale`: device pixels per logical pixel of the screen the shadow is drawn on.
Plan plan(const QList<Shadow>& shadows, double radius, double width, double height, double scale = 1.0);

// The shadows of a box of `box` pixels with rounded corners, the box placed
// `margin` pixels in from every side of the picture; `scale` device pixels
// per logical pixel.
QImage render(QSize box, double radius, const QList<Shadow>& shadows, int margin, double scale = 1.0);

// The picture an address of plan() names; nullopt for anything else.
struct Request {
    QSize box;
    double radius = 0;
    QList<Shadow> shadows;
    double scale = 1.0;
};
QString requestId(const Request& request);
std::optional<Request> parseRequestId(const QString& id);

} // namespace shadow_image

// Pictures for "image://shadow/<id>". Qt takes a provider's picture to be
// made for the screen's pixel ratio, so the address carries that ratio.
// Rendered pictures are kept in `cacheDir` (when given) under a name derived
// from the address: the next start reads them instead of rendering again, which
// took a core for about a tenth of a second while the first frame was built.
class ShadowImageProvider : public QQuickImageProvider {
public:
    explicit ShadowImageProvider(QString cacheDir = {});
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The kept pictures' folder in the user's cache (versioned with the drawing).
    static QString defaultCacheDir();

private:
    QString m_cacheDir;
};

} // namespace kepto
