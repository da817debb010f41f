import QtQuick
import Kepto

// "깨진 링크": a small badge on a tile or row whose link the checker found dead.
// Whoever shows it names it in their own accessible text.
Rectangle {
    implicitWidth: badgeRow.implicitWidth + 14
    implicitHeight: 22
    radius: 11
    color: Theme.alpha(Theme.error, Theme.dark ? 0.22 : 0.1)
    Accessible.ignored: true

    Row {
        id: badgeRow
        anchors.centerIn: parent
        spacing: 3
        KSymbol { name: "link_off"; size: 13; color: Theme.error }
        Text {
            text: "깨진 링크"
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.error
        }
    }
}
