import QtQuick
import QtQuick.Controls.Basic
import Ondrake.Dashboard

// A text field: surface background, 1 px border that turns accent with a 4 px halo
// while the field has the focus.
TextField {
    id: control

    color: Theme.textPrimary
    placeholderTextColor: Theme.textMuted
    selectionColor: Theme.selection
    selectedTextColor: Theme.textPrimary
    selectByMouse: true
    passwordCharacter: "•"
    hoverEnabled: true
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontPx(0.98)

    // Padding plus the 1 px border.
    topPadding: 13
    bottomPadding: 13
    leftPadding: 15
    rightPadding: 15
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0

    Accessible.name: placeholderText

    background: Item {
        implicitWidth: 200

        Rectangle {
            anchors.fill: parent
            anchors.margins: -4
            radius: 16
            color: Theme.fieldHalo
            opacity: control.activeFocus ? 1 : 0
            Behavior on opacity {
                NumberFade {}
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.surface
            border.width: 1
            border.color: control.activeFocus ? Theme.accent : Theme.border
            Behavior on border.color {
                ColorFade {}
            }
        }
    }
}
