import QtQuick
import Ondrake.Dashboard

// Code text in the setup guide: accent on the subtle background, padding 2 × 6 px.
Rectangle {
    id: chip

    property alias text: label.text

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: 6
    color: Theme.bgSubtle

    UiText {
        id: label
        anchors.centerIn: parent
        size: 0.84
        font.weight: Theme.weight650
        color: Theme.accent
    }
}
