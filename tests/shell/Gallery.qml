import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kepto

// The shared controls side by side, for screenshots.
KPage {
    title: "Controls"

    KBottomSheet {
        objectName: "sheet"
        title: "새 컬렉션"

        KTextField { width: parent.width; label: "이름"; text: "읽을거리 📚" }
        ProgressButton { width: parent.width; text: "만들기" }
    }

    KFlickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48

        ColumnLayout {
            id: column
            x: 24
            y: 8
            width: Math.min(parent.width - 48, 760)
            spacing: 20

            RowLayout {
                spacing: 20
                KCard {
                    implicitWidth: 220
                    implicitHeight: 120
                    padding: 20
                    KText { text: "KCard 📁 카드"; textStyle: Theme.mediumTitle }
                }
                GradientTile {
                    implicitWidth: 72
                    implicitHeight: 72
                    radius: 20
                    KText { anchors.centerIn: parent; text: "🔖"; font.pixelSize: 30 }
                }
                ColumnLayout {
                    spacing: 12
                    ProgressButton { text: "저장" }
                    ProgressButton { text: "저장"; busy: true }
                }
            }

            RowLayout {
                spacing: 16
                KTextField { Layout.preferredWidth: 300; label: "링크 주소"; hint: "https://" }
                KTextField { Layout.preferredWidth: 300; label: "메모"; text: "읽어볼 글 ✨" }
            }

            KCard {
                Layout.fillWidth: true
                implicitHeight: rows.implicitHeight + 16
                ColumnLayout {
                    id: rows
                    width: parent.width
                    y: 8
                    spacing: 0
                    KListRow { Layout.fillWidth: true; leading: "🎨"; title: "테마"; subtitle: "프리셋과 강조 색상"; showChevron: true }
                    KDivider { Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16 }
                    KListRow { Layout.fillWidth: true; leading: "⌨️"; title: "단축키"; trailing: "2개 사용 중"; showChevron: true }
                }
            }

            RowLayout {
                spacing: 8
                KTextButton { text: "취소" }
                KIconButton { iconName: "search" }
                KIconButton { iconName: "plus" }
                KIconButton { iconName: "more" }
                KIconButton { iconName: "close" }
            }
        }
    }
}
