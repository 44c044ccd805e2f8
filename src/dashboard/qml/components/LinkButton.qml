import QtQuick
import QtQuick.Controls.Basic
import Ondrake.Dashboard

// A text-only button: muted text that turns accent under the pointer.
Button {
    id: control

    readonly property bool pointed: enabled && hovered

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    opacity: enabled ? 1 : 0.6

    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontPx(0.78)
    font.weight: Font.DemiBold

    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    topPadding: 12
    bottomPadding: 0
    leftPadding: 0
    rightPadding: 0

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: UiText {
        text: control.text
        size: 0.78
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.pointed ? Theme.accent : Theme.textMuted
    }

    background: Item {
        implicitWidth: 0
        implicitHeight: 0

        FocusRing {
            target: control
            anchors.topMargin: control.topPadding - 3
            radiusBase: 6
        }
    }

    PointerCursor {
        active: control.enabled
    }
}
