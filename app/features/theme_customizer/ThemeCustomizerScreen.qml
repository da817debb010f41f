import QtQuick
import QtQuick.Layouts
import Kepto

// The theme customizer: a live preview, then the base themes, the accent
// colour and the card corners. Every tap re-themes the window and is stored.
KPage {
    id: page

    title: "테마 꾸미기"
    backToHome: true

    // Qt 6.4's type registrar misses the controller's base (ScreenController).
    // qmllint disable property type
    ThemeCustomizerController {
        id: custom
        services: Services
    }
    // qmllint enable property type

    // A shadow of one colour, for the coloured tiles and swatches.
    function glow(color, opacity, dy, blur) {
        return [{ "color": Theme.alpha(color, opacity), "dx": 0, "dy": dy, "blur": blur }]
    }

    // One miniature card of the preview.
    component MiniCard: Item {
        id: mini
        property string symbol
        implicitHeight: 88
        SoftShadow { target: miniSurface; radius: Theme.cardRadius }
        Rectangle {
            id: miniSurface
            anchors.fill: parent
            radius: Theme.cardRadius
            color: Theme.cardColor
        }
        Item {
            width: parent.width
            height: 48
            clip: true
            RoundedGradient {
                width: parent.width
                height: 48 + Theme.cardRadius
                radius: Theme.cardRadius
            }
            KSymbol {
                anchors.centerIn: parent
                name: mini.symbol
                size: 24
                color: "white"
            }
        }
        Rectangle {
            x: 14
            y: 48 + 16
            width: 46
            height: 7
            radius: 4
            color: Theme.alpha(Theme.ink, 0.15)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The preview.
        RowLayout {
            objectName: "preview"
            Layout.fillWidth: true
            Layout.maximumWidth: 640
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 6
            Layout.bottomMargin: 18
            spacing: 12
            Accessible.role: Accessible.Graphic
            Accessible.name: "미리보기"

            MiniCard { Layout.fillWidth: true; symbol: "bookmark" }
            MiniCard { Layout.fillWidth: true; symbol: "favorite" }
            Item {
                Layout.preferredWidth: 50
                Layout.preferredHeight: 50
                Layout.alignment: Qt.AlignVCenter
                SoftShadow { target: fab; radius: 16; shadows: page.glow(Theme.accent, 0.4, 6, 14) }
                RoundedGradient {
                    id: fab
                    anchors.fill: parent
                    radius: 16
                }
                KSymbol {
                    anchors.centerIn: parent
                    name: "add"
                    size: 26
                    color: "white"
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.alpha(Theme.inkSoft, 0.12)
        }

        KFlickable {
            id: flick
            objectName: "sections"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: sections.implicitHeight + 48

            ColumnLayout {
                id: sections
                width: Math.min(flick.width - 32, 640)
                x: (flick.width - width) / 2
                y: 18
                spacing: 14

                ThemeSection {
                    objectName: "presetSection"
                    Layout.fillWidth: true
                    title: "기본 테마"
                    subtitle: "여기서 출발해 세부를 바꿔보세요"
                    open: custom.sectionOpen[0]
                    onToggled: custom.toggleSection(0)

                    Row {
                        id: tiles
                        width: parent.width
                        spacing: 8
                        readonly property real tileWidth: (width - 8 * spacing) / 9

                        Repeater {
                            model: custom.presets
                            delegate: PresetTile {
                                required property var modelData
                                required property int index
                                objectName: "preset_" + modelData.name
                                width: tiles.tileWidth
                                text: modelData.label
                                symbol: modelData.icon
                                from: modelData.from
                                to: modelData.to
                                selected: custom.selectedPreset === index
                                onClicked: custom.choosePreset(index)
                            }
                        }
                        PresetTile {
                            objectName: "preset_custom"
                            width: tiles.tileWidth
                            text: "나만의 색"
                            symbol: "colorize"
                            rainbow: true
                            selected: custom.customAccent
                            onClicked: custom.chooseCustom()
                        }
                    }
                }

                ThemeSection {
                    objectName: "accentSection"
                    Layout.fillWidth: true
                    title: "강조색"
                    subtitle: "‘나만의 색’ 테마의 색을 골라요"
                    open: custom.sectionOpen[1]
                    onToggled: custom.toggleSection(1)

                    Column {
                        width: parent.width
                        spacing: 16

                        Item {
                            id: swatchArea
                            width: parent.width
                            // Balanced rows: as few as fit, with the swatches spread evenly over them.
                            readonly property int fit: Math.max(1, Math.min(12, Math.floor((width + 12) / 54)))
                            readonly property int rows: Math.ceil(12 / fit)
                            readonly property int perRow: Math.ceil(12 / rows)
                            height: rows * 54 - 12 + 8
                            Grid {
                                x: (swatchArea.width - width) / 2
                                y: 4
                                columns: swatchArea.perRow
                                spacing: 12
                                Repeater {
                                    model: custom.swatches
                                    delegate: KButton {
                                        id: swatch
                                        required property var modelData
                                        required property int index
                                        readonly property bool selected: custom.selectedSwatch === index
                                        objectName: "swatch" + index
                                        width: 42
                                        height: 42
                                        focusRadius: 21
                                        text: "강조색 " + modelData
                                        Accessible.role: Accessible.RadioButton
                                        Accessible.checkable: true
                                        Accessible.checked: selected
                                        Accessible.onToggleAction: swatch.clicked()
                                        contentItem: Item {}
                                        background: Item {
                                            SoftShadow { target: dot; radius: 21; shadows: page.glow(swatch.modelData, 0.4, 3, 8) }
                                            Rectangle {
                                                id: dot
                                                anchors.fill: parent
                                                radius: 21
                                                color: swatch.modelData
                                                border.width: swatch.selected ? 3 : 0
                                                border.color: "white"
                                            }
                                            KSymbol {
                                                anchors.centerIn: parent
                                                visible: swatch.selected
                                                name: "check"
                                                size: 22
                                                color: "white"
                                            }
                                        }
                                        onClicked: custom.chooseSwatch(index)
                                    }
                                }
                            }
                        }

                        // The hue bar: a tap or a drag picks the hue under the pointer.
                        Item {
                            id: hueBar
                            objectName: "hueBar"
                            width: parent.width
                            height: 40
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Slider
                            Accessible.name: "색상"
                            Accessible.focusable: true

                            function step(delta) {
                                custom.pickHue((custom.hue + delta) * width, width)
                            }
                            Keys.onLeftPressed: step(-0.02)
                            Keys.onRightPressed: step(0.02)
                            Accessible.onIncreaseAction: step(0.02)
                            Accessible.onDecreaseAction: step(-0.02)

                            Rectangle {
                                anchors.fill: parent
                                radius: 14
                                border.width: hueBar.activeFocus ? 2 : 0
                                border.color: Theme.ink
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0 / 8; color: Theme.hueStops[0] }
                                    GradientStop { position: 1 / 8; color: Theme.hueStops[1] }
                                    GradientStop { position: 2 / 8; color: Theme.hueStops[2] }
                                    GradientStop { position: 3 / 8; color: Theme.hueStops[3] }
                                    GradientStop { position: 4 / 8; color: Theme.hueStops[4] }
                                    GradientStop { position: 5 / 8; color: Theme.hueStops[5] }
                                    GradientStop { position: 6 / 8; color: Theme.hueStops[6] }
                                    GradientStop { position: 7 / 8; color: Theme.hueStops[7] }
                                    GradientStop { position: 8 / 8; color: Theme.hueStops[8] }
                                }
                            }
                            SoftShadow {
                                target: thumb
                                radius: 9
                                shadows: [{ "color": Qt.rgba(0, 0, 0, 0.2), "dx": 0, "dy": 1, "blur": 4 }]
                            }
                            Rectangle {
                                id: thumb
                                objectName: "hueThumb"
                                // Follows every change of the accent: a tap, a swatch, a preset.
                                x: custom.thumbX(custom.hue, hueBar.width)
                                y: 2
                                width: 24
                                height: 36
                                radius: 9
                                color: custom.accent
                                border.width: 3
                                border.color: "white"
                            }
                            MouseArea {
                                anchors.fill: parent
                                preventStealing: true
                                onPressed: (mouse) => { hueBar.forceActiveFocus(); custom.pickHue(mouse.x, width) }
                                onPositionChanged: (mouse) => { if (pressed) custom.pickHue(mouse.x, width) }
                            }
                        }

                        KButton {
                            id: resetButton
                            objectName: "resetAccent"
                            anchors.right: parent.right
                            text: "프리셋 색으로"
                            implicitWidth: resetRow.implicitWidth + 24
                            implicitHeight: 38
                            contentItem: Item {}
                            background: Rectangle {
                                radius: 12
                                color: Theme.accent
                                opacity: resetButton.down ? 0.14 : (resetButton.hovered || resetButton.visualFocus) ? 0.07 : 0
                            }
                            Row {
                                id: resetRow
                                anchors.centerIn: parent
                                spacing: 6
                                KSymbol { name: "restart_alt"; size: 18; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                                KText {
                                    text: resetButton.text
                                    color: Theme.accent
                                    font.weight: Font.DemiBold
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            onClicked: custom.resetAccent()
                        }
                    }
                }

                ThemeSection {
                    objectName: "cornerSection"
                    Layout.fillWidth: true
                    title: "카드 모서리"
                    subtitle: "카드 둥글기를 골라보세요"
                    open: custom.sectionOpen[2]
                    onToggled: custom.toggleSection(2)

                    Row {
                        id: shapes
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: custom.shapes
                            delegate: KButton {
                                id: option
                                required property var modelData
                                required property int index
                                readonly property bool selected: custom.cardShape === index
                                objectName: "shape_" + modelData.name
                                width: (shapes.width - 2 * shapes.spacing) / 3
                                height: 62
                                text: modelData.label
                                Accessible.role: Accessible.RadioButton
                                Accessible.checkable: true
                                Accessible.checked: selected
                                Accessible.onToggleAction: option.clicked()
                                contentItem: Item {}
                                background: Rectangle {
                                    radius: 12
                                    color: Theme.bg
                                    border.width: option.selected ? 2 : 1
                                    border.color: option.selected ? Theme.accent : Theme.alpha(Theme.inkSoft, 0.2)
                                    Rectangle {
                                        anchors.fill: parent
                                        radius: 12
                                        color: Theme.ink
                                        opacity: option.down ? 0.05 : (option.hovered || option.visualFocus) ? 0.025 : 0
                                    }
                                }
                                Column {
                                    anchors.centerIn: parent
                                    spacing: 6
                                    Rectangle {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: 30
                                        height: 20
                                        radius: option.modelData.radius / 2
                                        color: Theme.alpha(Theme.accent, 0.18)
                                    }
                                    KText {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: option.text
                                        color: option.selected ? Theme.accent : Theme.ink
                                        font.weight: option.selected ? Font.Bold : Font.Medium
                                        font.pixelSize: 13
                                    }
                                }
                                onClicked: custom.chooseShape(index)
                            }
                        }
                    }
                }
            }
        }
    }
}
