import QtQuick
import QtQuick.Layouts
import Kepto

// The panel that creates a collection: name, icon and colour, then "만들기".
// open() shows it with fresh inputs; created() is emitted when it closes after
// the collection was made. Dismissing it emits nothing.
KBottomSheet {
    id: sheet

    signal created()

    // "created" once the collection exists; anything else is a dismissal.
    property string result: ""
    readonly property alias controller: controller
    readonly property color chosenColor: ListLook.hexColor(controller.color)

    // Room for an on-screen keyboard, when there is one.
    bottomPadding: 28 + Qt.inputMethod.keyboardRectangle.height // qmllint disable type

    onAboutToShow: {
        result = ""
        controller.reset()
        nameField.text = ""
    }
    onOpened: nameField.forceActiveFocus()
    onClosed: {
        if (result === "created")
            created()
    }

    NewCollectionController {
        id: controller
        services: Services
        // Only a sheet still shown closes with the result.
        onCreated: {
            if (sheet.visible) {
                sheet.result = "created"
                sheet.close()
            }
        }
    }

    KText {
        width: parent.width
        text: "새 컬렉션"
        textStyle: Theme.largeTitle
        font.weight: Font.ExtraBold
        elide: Text.ElideRight
    }

    // The preview follows every choice at once.
    Item {
        width: parent.width
        height: 64 + 12

        SoftShadow {
            target: preview
            radius: 20
            shadows: [{ color: ListLook.alpha(sheet.chosenColor, 0.35), dx: 0, dy: 8, blur: 18 }]
        }
        RoundedGradient {
            id: preview
            objectName: "preview"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 2
            width: 64
            height: 64
            radius: 20
            from: sheet.chosenColor
            to: ListLook.darken(sheet.chosenColor, 0.12)

            KText {
                anchors.centerIn: parent
                text: controller.icon
                font.family: ListLook.emojiFont
                font.pixelSize: 32
            }
        }
    }

    KTextField {
        id: nameField
        objectName: "nameField"
        width: parent.width
        hint: "컬렉션 이름 (예: 웨딩 영감)"
        enabled: !controller.busy
        onTextChanged: controller.name = text
        onAccepted: controller.create()
    }

    KText {
        text: "아이콘"
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.inkSoft
    }

    Flow {
        width: parent.width
        spacing: 8

        Repeater {
            model: controller.icons

            Rectangle {
                id: iconChoice
                required property int index
                required property string modelData
                readonly property bool chosen: controller.icon === modelData

                signal clicked()
                onClicked: controller.icon = modelData
                // A radio choice to the keyboard and to screen readers.
                activeFocusOnTab: true
                Accessible.role: Accessible.RadioButton
                Accessible.name: "아이콘 " + modelData
                Accessible.checkable: true
                Accessible.checked: chosen
                Accessible.focusable: true
                Accessible.onPressAction: clicked()
                Accessible.onToggleAction: clicked()
                Keys.onSpacePressed: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                objectName: "iconChoice" + index
                width: 44
                height: 44
                radius: 12
                color: chosen ? ListLook.alpha(sheet.chosenColor, 0.14) : Theme.quietFill
                border.width: chosen ? 1.5 : 0
                border.color: sheet.chosenColor
                antialiasing: true

                KText {
                    anchors.centerIn: parent
                    text: iconChoice.modelData
                    font.family: ListLook.emojiFont
                    font.pixelSize: 22
                    Accessible.ignored: true
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: 15
                    color: "transparent"
                    border.width: 2
                    border.color: ListLook.alpha(Theme.accent, 0.55)
                    visible: iconChoice.activeFocus
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: iconChoice.clicked()
                }
            }
        }
    }

    KText {
        text: "색상"
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.inkSoft
    }

    Flow {
        width: parent.width
        spacing: 10
        // Room for the circles' shadows.
        bottomPadding: 6

        Repeater {
            model: controller.colors

            Item {
                id: choice

                required property int index
                required property string modelData
                readonly property bool chosen: controller.color === modelData
                readonly property color swatch: ListLook.hexColor(modelData)

                objectName: "colorChoice" + index
                width: 38
                height: 38

                signal clicked()
                onClicked: controller.color = modelData
                activeFocusOnTab: true
                Accessible.role: Accessible.RadioButton
                Accessible.name: "색상 " + (index + 1) + " " + modelData
                Accessible.checkable: true
                Accessible.checked: chosen
                Accessible.focusable: true
                Accessible.onPressAction: clicked()
                Accessible.onToggleAction: clicked()
                Keys.onSpacePressed: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -4
                    radius: 23
                    color: "transparent"
                    border.width: 2
                    border.color: ListLook.alpha(Theme.accent, 0.55)
                    visible: choice.activeFocus
                }

                SoftShadow {
                    target: circle
                    radius: 19
                    shadows: [{ color: ListLook.alpha(choice.swatch, 0.35), dx: 0, dy: 3, blur: 8 }]
                }
                Rectangle {
                    id: circle
                    anchors.fill: parent
                    radius: 19
                    color: choice.swatch
                    border.width: choice.chosen ? 3 : 0
                    border.color: "white"
                    antialiasing: true
                }
                KSymbol {
                    anchors.centerIn: parent
                    visible: choice.chosen
                    name: "check"
                    size: 20
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: choice.clicked()
                }
            }
        }
    }

    // Pinned below the choices, so it stays reachable in a short window.
    actions: ProgressButton {
        objectName: "createButton"
        width: parent ? parent.width : 0
        text: "만들기"
        busy: controller.busy
        enabled: !controller.busy
        onClicked: controller.create()
    }
}
