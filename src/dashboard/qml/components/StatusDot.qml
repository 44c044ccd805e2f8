import QtQuick
import Ondrake.Dashboard

// A 9 px status dot; `lit` turns it green with a steady 5 px halo.
Item {
    id: dot

    property bool lit: false

    implicitWidth: 9
    implicitHeight: 9

    Rectangle {
        anchors.centerIn: parent
        width: 9 + 2 * 5
        height: width
        radius: width / 2
        color: Theme.litHalo
        visible: dot.lit
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: dot.lit ? Theme.success : Theme.textMuted
    }
}
