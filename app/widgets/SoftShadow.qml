import QtQuick
import Kepto

// The theme's soft shadow cast by a rounded box of the size of `target`
// (place it just below the box). One small picture per look, rendered once
// and stretched as a nine-patch: cheap on every renderer.
BorderImage {
    property Item target: parent
    property real radius: Theme.cardRadius
    property var shadows: Theme.softShadow

    // Rendered for the screen's pixel ratio, which Qt assumes of provider pictures.
    readonly property var plan: Theme.shadowPlan(shadows, radius, target ? target.width : 0,
                                                 target ? target.height : 0, Screen.devicePixelRatio)

    x: target ? target.x - plan.margin : 0
    y: target ? target.y - plan.margin : 0
    width: target ? target.width + 2 * plan.margin : 0
    height: target ? target.height + 2 * plan.margin : 0
    source: plan.source
    border.left: plan.borderX
    border.right: plan.borderX
    border.top: plan.borderY
    border.bottom: plan.borderY
    // Rendered off the interface thread the first time a look is needed.
    asynchronous: true
}
