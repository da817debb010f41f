import QtQuick
import Kepto

// The home grid's cards over `entries`, as the home screen lays them out.
Rectangle {
    id: root

    property var entries: []
    property int columns: 2
    readonly property var ratios: ({ 2: 0.84, 3: 0.86, 4: 0.9, 5: 0.95 })
    property alias view: grid

    color: Theme.bg

    GridView {
        id: grid
        anchors.fill: parent
        anchors.margins: 20
        model: root.entries
        cellWidth: (width + 12) / root.columns
        cellHeight: (cellWidth - 12) / root.ratios[root.columns] + 12
        delegate: Item {
            width: grid.cellWidth
            height: grid.cellHeight
            CollectionCard {
                width: parent.width - 12
                height: parent.height - 12
                name: modelData.name
                icon: modelData.icon
                colorText: modelData.color
                itemsCount: modelData.count
                shared: modelData.shared
                locked: false
                previews: modelData.previews
            }
        }
    }
}
