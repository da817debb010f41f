import QtQuick
import QtQuick.Controls
import Kepto

// The busy indicator for work that often ends at once: it appears only after
// the work has gone on for `delay` ms, so a quick load never flashes it, nor
// draws the frames of its animation meanwhile.
BusyIndicator {
    id: indicator

    // Whether the work is going on.
    property bool active: false
    property int delay: 400

    running: wait.elapsed
    visible: running

    Delay {
        id: wait
        interval: indicator.delay
        active: indicator.active
    }
}
