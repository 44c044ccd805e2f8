import QtQuick
import Ondrake.Dashboard

// A message box for the screens' notices (accent tint) and errors (error tint).
Rectangle {
    id: box

    property string kind: "notice"
    property alias text: message.text
    property alias textFormat: message.textFormat

    readonly property bool isError: kind === "error"

    implicitHeight: message.implicitHeight + 2 * 13
    radius: 14
    color: isError ? Theme.errorBoxBackground : Theme.accentSubtle
    border.width: 1
    border.color: isError ? Theme.errorBoxBorder : Theme.accentBorder

    UiText {
        id: message
        // Padding 12 × 14 plus the border.
        x: 15
        y: 13
        width: box.width - 2 * 15
        size: 0.84
        lineHeightFactor: box.isError ? 0 : 1.45
        wrapMode: Text.Wrap
        color: box.isError ? Theme.error : Theme.textSecondary
    }
}
