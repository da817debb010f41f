import QtQuick
import QtTest
import Kepto
import KeptoTest

// An import through the real window: settings lead to the screen, a file opens its
// preview (an existing collection reused, a duplicate and an unsavable address
// skipped), the import runs to its report and the links are stored.
AppTestCase {
    id: test
    name: "ImportExport"
    function initTestCase() {
        TestBackend.signIn()
        TestBackend.createCollection("일")
        openApp()
        tryCompare(test, "screenNow", "HomeScreen", 15000)
    }

    function test_importFromAFile() {
        AppRouter.open("/settings")
        tryCompare(test, "screenNow", "SettingsScreen", 10000)
        const row = item("importRow")
        row.Accessible.pressAction()
        tryCompare(test, "screenNow", "ImportExportScreen", 10000)
        AppRouter.pop()
        tryCompare(test, "screenNow", "SettingsScreen", 10000)

        // Pages on a closed port: their details cannot be read, which the report says.
        const path = TestBackend.writeFile("links.html",
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
            + "<DT><H3>일</H3>\n<DL><p>\n"
            + "<DT><A HREF=\"http://127.0.0.1:9/a\" ADD_DATE=\"1600000000\" TAGS=\"x,y\">에이</A>\n"
            + "<DT><A HREF=\"http://127.0.0.1:9/a#again\">에이 또</A>\n"
            + "<DT><A HREF=\"javascript:void(0)\">스크립트</A>\n"
            + "</DL><p>\n"
            + "<DT><H3>새 폴더</H3>\n<DL><p>\n"
            + "<DT><A HREF=\"http://127.0.0.1:9/b\">비</A>\n"
            + "</DL><p>\n</DL><p>\n")
        AppRouter.open("/import?file=" + encodeURIComponent("file://" + path))
        tryCompare(test, "screenNow", "ImportExportScreen", 10000)
        const summary = item("previewSummary")
        tryVerify(() => summary.visible, 10000, "the preview")
        compare(summary.text, "링크 2개를 컬렉션 2개에 가져와요")

        // Keeping the duplicate counts it in.
        const keep = item("keepDuplicatesSwitch")
        keep.Accessible.toggleAction()
        tryCompare(summary, "text", "링크 3개를 컬렉션 2개에 가져와요")
        keep.Accessible.toggleAction()
        tryCompare(summary, "text", "링크 2개를 컬렉션 2개에 가져와요")

        item("startImportButton").Accessible.pressAction()
        const report = item("reportSummary")
        tryVerify(() => report.visible, 30000, "the report")
        verify(report.text.indexOf("가져오기를 마쳤어요") === 0, report.text)
        verify(report.text.indexOf("저장 2/2") > 0, report.text)
        compare(TestBackend.urlsIn("일"), ["http://127.0.0.1:9/a"])
        compare(TestBackend.urlsIn("새 폴더"), ["http://127.0.0.1:9/b"])

        item("closeReportButton").Accessible.pressAction()
        tryVerify(() => item("chooseFileButton").visible, 5000)
    }
}
