import QtQuick
import Kepto

// A small line icon drawn in `color`: back, close, chevronLeft, chevronRight,
// chevronDown, plus, search, check, more.
Canvas {
    id: icon

    property string name: "back"
    property color color: Theme.ink
    property real lineWidth: 2

    implicitWidth: 24
    implicitHeight: 24
    antialiasing: true

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onLineWidthChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height) / 24
        ctx.translate((width - 24 * s) / 2, (height - 24 * s) / 2)
        ctx.scale(s, s)
        ctx.strokeStyle = icon.color
        ctx.fillStyle = icon.color
        ctx.lineWidth = icon.lineWidth
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        const line = (points) => {
            ctx.beginPath()
            ctx.moveTo(points[0], points[1])
            for (let i = 2; i < points.length; i += 2)
                ctx.lineTo(points[i], points[i + 1])
            ctx.stroke()
        }
        switch (icon.name) {
        case "back":
            line([19, 12, 5, 12]); line([11, 6, 5, 12, 11, 18]); break
        case "close":
            line([6, 6, 18, 18]); line([18, 6, 6, 18]); break
        case "chevronLeft":
            line([15, 5, 8, 12, 15, 19]); break
        case "chevronRight":
            line([9, 5, 16, 12, 9, 19]); break
        case "chevronDown":
            line([5, 9, 12, 16, 19, 9]); break
        case "plus":
            line([12, 5, 12, 19]); line([5, 12, 19, 12]); break
        case "check":
            line([5, 12.5, 10, 17.5, 19, 7]); break
        case "search":
            ctx.beginPath(); ctx.arc(10.5, 10.5, 6, 0, 2 * Math.PI); ctx.stroke()
            line([15, 15, 20, 20]); break
        case "more":
            for (const x of [5, 12, 19]) { ctx.beginPath(); ctx.arc(x, 12, 1.8, 0, 2 * Math.PI); ctx.fill() }
            break
        }
    }
}
