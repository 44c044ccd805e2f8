import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// The title and description at the top of a screen.
ColumnLayout {
    id: heading

    required property string title
    required property string description
    property color titleColor: Theme.textPrimary
    property int alignment: Text.AlignLeft
    // Space between title and description.
    property real gap: 8

    spacing: gap

    UiText {
        objectName: "panelTitle"
        Layout.fillWidth: true
        text: heading.title
        size: 1.3
        font.weight: Theme.weight650
        font.letterSpacing: 0
        color: heading.titleColor
        horizontalAlignment: heading.alignment
        wrapMode: Text.Wrap
    }

    UiText {
        objectName: "panelDescription"
        Layout.fillWidth: true
        text: heading.description
        size: 0.93
        lineHeightFactor: 1.55
        color: Theme.textSecondary
        horizontalAlignment: heading.alignment
        wrapMode: Text.Wrap
    }
}
