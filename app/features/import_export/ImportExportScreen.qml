import QtQuick
import QtQuick.Layouts
import Kepto

// Import and export: a file's links come in after a preview, with progress and a report;
// everything goes out to a bookmark, JSON or CSV file.
KPage {
    id: page

    title: "가져오기 및 내보내기"
    backToHome: true

    Connections {
        target: page.topBar
        function onBackClicked() { if (!AppRouter.canPop()) AppRouter.navigate("/settings") }
    }

    // Qt 6.4's type registrar misses the controller's base (ScreenController).
    // qmllint disable property type
    ImportExportController {
        id: io
        services: Services
        file: page.route.query ? (page.route.query.file || "") : ""
    }
    // qmllint enable property type

    readonly property bool idle: io.state === ImportExportController.Idle
    readonly property bool reading: io.state === ImportExportController.Reading
    readonly property bool previewing: io.state === ImportExportController.Preview
    readonly property bool importing: io.state === ImportExportController.Running
    readonly property bool reporting: io.state === ImportExportController.Report

    // Counts as the rest of the screen writes them ("1,203").
    function count(n) { return Number(n).toLocaleString(Qt.locale("ko_KR"), "f", 0) }

    component SectionHeading: KText {
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.leftMargin: 4
        Layout.bottomMargin: 4
        color: Theme.inkSoft
        font.pixelSize: 13
        font.weight: Font.Bold
        font.letterSpacing: 0.3
        Accessible.role: Accessible.Heading
    }

    component Body: KText {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textStyle: Theme.mediumBody
    }

    // A row of two lines, listed in the preview and the report.
    component LinkRow: ColumnLayout {
        property string title
        property string detail
        Layout.fillWidth: true
        spacing: 1
        KText {
            Layout.fillWidth: true
            text: parent.title
            elide: Text.ElideMiddle
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        KText {
            Layout.fillWidth: true
            text: parent.detail
            color: Theme.inkSoft
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }

    // One of the three export formats, chosen like a radio button.
    component FormatChoice: KButton {
        id: choice
        property int format
        property string detail
        readonly property bool chosen: io.exportFormat === format
        Layout.fillWidth: true
        implicitHeight: choiceText.implicitHeight + 20
        focusRadius: 12
        Accessible.role: Accessible.RadioButton
        Accessible.checkable: true
        Accessible.checked: chosen
        Accessible.description: detail
        onClicked: io.exportFormat = format
        contentItem: Item {}
        background: Rectangle {
            radius: 12
            color: choice.chosen ? Theme.alpha(Theme.accent, 0.10) : "transparent"
            border.width: 1
            border.color: choice.chosen ? Theme.accent : Theme.alpha(Theme.ink, 0.12)
        }
        RowLayout {
            id: choiceText
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 12
            KSymbol {
                name: choice.chosen ? "radio_button_checked" : "radio_button_unchecked"
                color: choice.chosen ? Theme.accent : Theme.inkSoft
                size: 20
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                KText { text: choice.text; font.pixelSize: 15; font.weight: Font.DemiBold }
                KText {
                    Layout.fillWidth: true
                    text: choice.detail
                    color: Theme.inkSoft
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        enabled: page.idle || page.previewing || page.reporting
        onDropped: (drop) => {
            if (drop.hasUrls && drop.urls.length > 0) {
                drop.accept(Qt.CopyAction)
                io.openFile(drop.urls[0].toString())
            }
        }
    }

    KFlickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40

        ColumnLayout {
            id: column
            width: Math.min(flick.width - 32, 640)
            x: (flick.width - width) / 2
            y: 8
            spacing: 10

            SectionHeading { text: "가져오기"; Layout.topMargin: 4 }

            // Nothing chosen yet.
            KCard {
                Layout.fillWidth: true
                implicitHeight: intro.implicitHeight + 40
                visible: page.idle || page.reading
                ColumnLayout {
                    id: intro
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 12
                    Body {
                        text: "브라우저 북마크(HTML), Pocket, Raindrop, Instapaper, Pinboard, Omnivore의 내보내기 파일, "
                              + "Kepto 내보내기 파일, 한 줄에 주소 하나씩 적은 텍스트 파일을 가져올 수 있어요. "
                              + "파일을 창에 끌어다 놓아도 돼요."
                    }
                    KText {
                        Layout.fillWidth: true
                        visible: io.errorText.length > 0
                        text: io.errorText
                        color: Theme.error
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                    ProgressButton {
                        objectName: "chooseFileButton"
                        Layout.alignment: Qt.AlignLeft
                        text: page.reading ? "파일을 읽는 중…" : "파일 선택"
                        busy: page.reading
                        onClicked: io.chooseFile()
                    }
                }
            }

            // What the file will do, before anything is written.
            KCard {
                Layout.fillWidth: true
                implicitHeight: preview.implicitHeight + 40
                visible: page.previewing
                ColumnLayout {
                    id: preview
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 12
                    KText {
                        Layout.fillWidth: true
                        text: io.formatName
                        color: Theme.inkSoft
                        font.pixelSize: 13
                    }
                    KText {
                        objectName: "previewSummary"
                        Layout.fillWidth: true
                        text: io.summary
                        textStyle: Theme.mediumTitle
                        wrapMode: Text.Wrap
                    }
                    KText {
                        Layout.fillWidth: true
                        text: "같은 이름의 컬렉션이 있으면 그곳에 넣어요. 이름을 바꾸거나 다른 컬렉션 이름을 써서 합칠 수 있어요."
                        color: Theme.inkSoft
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    Repeater {
                        model: io.targets
                        delegate: RowLayout {
                            required property int index
                            required property string title
                            required property string detail
                            Layout.fillWidth: true
                            spacing: 8
                            LinkRow { title: parent.title; detail: parent.detail }
                            KTextButton {
                                text: "이름 바꾸기"
                                Accessible.name: parent.title + " 이름 바꾸기"
                                onClicked: io.renameTarget(parent.index)
                            }
                        }
                    }
                    KDivider { Layout.fillWidth: true; visible: io.duplicateCount > 0 }
                    RowLayout {
                        Layout.fillWidth: true
                        visible: io.duplicateCount > 0
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            KText { text: "중복 링크도 저장"; font.pixelSize: 15; font.weight: Font.DemiBold }
                            KText {
                                Layout.fillWidth: true
                                text: "이미 저장했거나 파일에 두 번 있는 링크 " + page.count(io.duplicateCount) + "개"
                                color: Theme.inkSoft
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                            }
                        }
                        KSwitch {
                            objectName: "keepDuplicatesSwitch"
                            on: io.keepDuplicates
                            Accessible.name: "중복 링크도 저장"
                            onToggleRequested: (wanted) => io.keepDuplicates = wanted
                        }
                    }
                    KDivider { Layout.fillWidth: true; visible: io.skipped.count > 0 }
                    KText {
                        Layout.fillWidth: true
                        visible: io.skipped.count > 0
                        text: "건너뛸 링크 " + page.count(io.skippedCount) + "개"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                    Repeater {
                        model: io.skipped
                        delegate: LinkRow {
                            required property var model
                            title: model.title
                            detail: model.detail
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        KTextButton {
                            text: "취소"
                            onClicked: io.discardPreview()
                        }
                        ProgressButton {
                            objectName: "startImportButton"
                            text: "가져오기"
                            enabled: io.targets.count > 0
                            onClicked: io.startImport()
                        }
                    }
                }
            }

            // Under way.
            KCard {
                Layout.fillWidth: true
                implicitHeight: progress.implicitHeight + 40
                visible: page.importing
                ColumnLayout {
                    id: progress
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 12
                    KText {
                        Layout.fillWidth: true
                        text: io.runner && io.runner.phase === ImportRunner.Filling
                              ? "링크를 저장했어요. 페이지 정보를 채우는 중이에요"
                              : "링크를 저장하는 중이에요"
                        textStyle: Theme.mediumTitle
                        wrapMode: Text.Wrap
                    }
                    KProgressBar {
                        Layout.fillWidth: true
                        value: io.runner ? io.runner.fraction : 0
                        label: "가져오기 진행률"
                    }
                    KText {
                        objectName: "progressLine"
                        Layout.fillWidth: true
                        text: io.runner ? io.runner.progressLine : ""
                        color: Theme.inkSoft
                        font.pixelSize: 14
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    KText {
                        Layout.fillWidth: true
                        text: "다른 화면으로 가거나 Kepto를 닫아도 돼요. 다음에 열면 이어서 해요."
                        color: Theme.inkSoft
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    KTextButton {
                        Layout.alignment: Qt.AlignRight
                        text: "중지"
                        textColor: Theme.error
                        onClicked: io.cancelImport()
                    }
                }
            }

            // The end: what failed and why.
            KCard {
                Layout.fillWidth: true
                implicitHeight: report.implicitHeight + 40
                visible: page.reporting
                ColumnLayout {
                    id: report
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 12
                    KText {
                        objectName: "reportSummary"
                        Layout.fillWidth: true
                        text: io.reportSummary
                        textStyle: Theme.mediumTitle
                        wrapMode: Text.Wrap
                    }
                    KText {
                        Layout.fillWidth: true
                        visible: io.failures.count > 0
                        text: io.failedCount > io.failures.count
                              ? "실패한 링크 " + page.count(io.failedCount) + "개 · 처음 " + io.failures.count
                                + "개 (모두 보려면 보고서를 저장하세요)"
                              : "실패한 링크 " + page.count(io.failedCount) + "개"
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                    Repeater {
                        model: io.failures
                        delegate: LinkRow {
                            required property var model
                            title: model.title
                            detail: model.detail
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        KTextButton {
                            text: "보고서 저장"
                            onClicked: io.saveReport()
                        }
                        ProgressButton {
                            objectName: "closeReportButton"
                            text: "완료"
                            onClicked: io.closeReport()
                        }
                    }
                }
            }

            SectionHeading { text: "내보내기" }
            KCard {
                Layout.fillWidth: true
                implicitHeight: exportColumn.implicitHeight + 40
                ColumnLayout {
                    id: exportColumn
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 10
                    FormatChoice {
                        format: 0
                        text: "북마크 HTML"
                        detail: "브라우저에서 가져올 수 있어요. 컬렉션마다 폴더 하나."
                    }
                    FormatChoice {
                        format: 1
                        text: "Kepto JSON"
                        detail: "모든 정보를 담아요. 잠긴 항목도 암호화된 그대로 옮겨져요."
                    }
                    FormatChoice {
                        format: 2
                        text: "CSV"
                        detail: "표 계산 프로그램에서 열 수 있어요."
                    }
                    KText {
                        Layout.fillWidth: true
                        text: "잠긴 항목은 HTML과 CSV에 주소와 컬렉션만 담겨요."
                        color: Theme.inkSoft
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    KText {
                        objectName: "exportStatus"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: io.exportStatus
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    ProgressButton {
                        objectName: "exportButton"
                        Layout.alignment: Qt.AlignLeft
                        text: "내보내기"
                        busy: io.exporting
                        onClicked: io.exportNow()
                    }
                }
            }
        }
    }
}
