import QtQuick
import Ondrake.Dashboard

// One wizard dot: a 34 × 5 px pill, accent while `active`.
Rectangle {
    property bool active: false

    implicitWidth: 34
    implicitHeight: 5
    radius: height / 2
    color: active ? Theme.accent : Theme.border
    Behavior on color {
        ColorFade {
            duration: Theme.base
        }
    }
}
