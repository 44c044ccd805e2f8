import QtQuick
import QtQuick.Controls.Basic
import Ondrake.Dashboard

// The clickable row that opens and closes the OBS setup steps.
AbstractButton {
    id: control

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text

    // Padding 11 × 13 plus the border.
    topPadding: 12
    bottomPadding: 12
    leftPadding: 14
    rightPadding: 14

    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontPx(0.86)
    font.weight: Font.DemiBold

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: UiText {
        text: control.text
        size: 0.86
        font.weight: Font.DemiBold
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        radius: 12
        color: control.hovered ? Theme.accentSubtle : Theme.bgSubtle
        border.width: 1
        border.color: control.hovered ? Theme.guideToggleHoverBorder : Theme.border
        Behavior on color {
            ColorFade {}
        }
        Behavior on border.color {
            ColorFade {}
        }

        FocusRing {
            target: control
            radiusBase: 15
        }
    }

    PointerCursor {}
}
