import QtQuick
import Ondrake.Dashboard

// A 9 px status dot; `live` turns it green with a steady 5 px halo.
Item {
    id: dot

    property bool live: false

    implicitWidth: 9
    implicitHeight: 9

    Rectangle {
        anchors.centerIn: parent
        width: 9 + 2 * 5
        height: width
        radius: width / 2
        color: Theme.liveHalo
        visible: dot.live
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: dot.live ? Theme.success : Theme.textMuted
    }
}
