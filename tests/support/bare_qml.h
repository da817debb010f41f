#pragma once

#include "core/router.h"
#include "services/preferences.h"
#include "shell/qml_root.h"
#include "theme/theme_controller.h"

#include <QTemporaryDir>

namespace kepto::test {

// The app's QML module with no backend: preferences in a temporary folder, the
// theme they hold, and a router whose guard sees a signed-in user.
struct BareQml {
    QTemporaryDir dir;
    Preferences preferences{dir.filePath(QStringLiteral("preferences.json"))};
    ThemeController theme{preferences};
    Router router{[] { return true; }};
    QmlRoot qml{{.router = &router, .theme = &theme, .preferences = &preferences}};
};

} // namespace kepto::test
