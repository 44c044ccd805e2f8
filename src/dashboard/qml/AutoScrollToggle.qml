import QtQuick
import QtQuick.Controls.Basic
import Ondrake.Dashboard

// The log's "Auto-scroll: On/Off" pill; accent while on.
Button {
    id: control

    required property bool on

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    text: "Auto-scroll: " + (on ? "On" : "Off")
    Accessible.name: text
    Accessible.description: toolTip.text

    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontPx(0.68)
    font.weight: Font.DemiBold

    // Padding 3 × 10 plus the border.
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    topPadding: 4
    bottomPadding: 4
    leftPadding: 11
    rightPadding: 11

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: UiText {
        text: control.text
        size: 0.68
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.on ? Theme.accent : control.hovered ? Theme.textPrimary : Theme.textSecondary
        Behavior on color {
            ColorFade {}
        }
    }

    background: Rectangle {
        implicitWidth: 0
        implicitHeight: 0
        radius: height / 2
        color: control.on ? Theme.accentSubtle : "transparent"
        border.width: 1
        border.color: control.on ? Theme.toggleOnBorder : Theme.border
        Behavior on color {
            ColorFade {}
        }
        Behavior on border.color {
            ColorFade {}
        }

        FocusRing {
            target: control
        }
    }

    ToolTip {
        id: toolTip
        parent: control
        visible: control.hovered
        delay: 600
        text: "Automatically scroll to the newest log entry"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontPx(0.72)

        contentItem: UiText {
            text: toolTip.text
            size: 0.72
            color: Theme.textPrimary
            wrapMode: Text.Wrap
        }

        background: Rectangle {
            radius: 8
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
        }
    }

    PointerCursor {}
}
