import QtQuick
import Kepto

// A 1 px line in the theme's divider colour (ink at 6 %).
Rectangle {
    property bool vertical: false

    implicitWidth: vertical ? 1 : 100
    implicitHeight: vertical ? 100 : 1
    color: Theme.divider
}
