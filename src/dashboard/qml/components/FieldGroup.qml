import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// A labelled field: the label on its own line, 8 px above the field, which the
// user of this component adds as a child.
ColumnLayout {
    id: group

    required property string label

    spacing: 8

    UiText {
        Layout.fillWidth: true
        text: group.label
        size: 0.82
        font.weight: Font.DemiBold
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
}
