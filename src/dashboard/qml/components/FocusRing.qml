import QtQuick
import QtQuick.Templates as T
import Ondrake.Dashboard

// The outline a control shows while it has the keyboard focus (reached with Tab).
Rectangle {
    required property T.Control target
    property real radiusBase: height / 2

    anchors.fill: parent
    anchors.margins: -3
    radius: radiusBase
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: target.visualFocus
}
