import QtQuick
import QtQuick.Layouts
import Kepto

// Stands in for a screen not built yet: names the location and its parameters.
KPage {
    id: page

    title: route.screen || ""
    // Never a dead end: back closes this screen, or leads home.
    backToHome: true

    function entriesOf(map) {
        const out = []
        for (const key in map)
            out.push({ "key": key, "value": map[key] })
        return out
    }

    KFlickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48

        ColumnLayout {
            id: column
            x: 24
            y: 8
            width: Math.min(parent.width - 48, 720)
            spacing: 16

            KCard {
                Layout.fillWidth: true
                implicitHeight: details.implicitHeight + 48
                padding: 24

                ColumnLayout {
                    id: details
                    width: parent.width
                    spacing: 10

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        GradientTile {
                            implicitWidth: 44
                            implicitHeight: 44
                            radius: 13
                            KText {
                                anchors.centerIn: parent
                                text: "📁"
                                font.pixelSize: 20
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            KText {
                                objectName: "location"
                                Layout.fillWidth: true
                                text: page.route.uri || ""
                                textStyle: Theme.mediumTitle
                                font.pixelSize: 17
                                wrapMode: Text.WrapAnywhere
                            }
                            KText {
                                text: "준비 중인 화면이에요"
                                color: Theme.inkSoft
                            }
                        }
                    }

                    KDivider { Layout.fillWidth: true; Layout.topMargin: 6; Layout.bottomMargin: 2 }

                    Repeater {
                        model: page.entriesOf(page.route.params).map(e => ({ "kind": "param", "key": e.key, "value": e.value }))
                            .concat(page.entriesOf(page.route.query).map(e => ({ "kind": "query", "key": e.key, "value": e.value })))
                        delegate: RowLayout {
                            id: entry
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 12
                            KText {
                                text: (entry.modelData.kind === "param" ? ":" : "?") + entry.modelData.key
                                color: Theme.accent
                                font.weight: 600
                                Layout.preferredWidth: 110
                            }
                            KText {
                                objectName: entry.modelData.kind + ":" + entry.modelData.key
                                Layout.fillWidth: true
                                text: entry.modelData.value
                                wrapMode: Text.WrapAnywhere
                            }
                        }
                    }

                    KText {
                        visible: Object.keys(page.route.params || {}).length === 0
                                 && Object.keys(page.route.query || {}).length === 0
                        text: "매개변수 없음"
                        color: Theme.inkSoft
                    }
                }
            }
        }
    }
}
