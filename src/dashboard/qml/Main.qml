import QtQuick
import Ondrake.Dashboard

// The dashboard's root: fills the window "main".
Rectangle {
    id: root
    required property DashboardController controller
    color: "#0b0b10"

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 48
        text: "Ondrake Zude"
        color: "#f4f4f5"
        font.pixelSize: 24
        font.weight: Font.DemiBold
    }
}
