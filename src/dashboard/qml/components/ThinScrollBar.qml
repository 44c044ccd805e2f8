import QtQuick
import QtQuick.Controls.Basic
import Ondrake.Dashboard

// The 6 px scrollbar: a pill thumb in the border colour on a pill track in the subtle colour.
// `inset` keeps both clear of rounded corners of the box they sit in.
ScrollBar {
    id: control

    property real inset: 0

    implicitWidth: 6
    padding: 0
    topInset: inset
    bottomInset: inset
    topPadding: inset
    bottomPadding: inset
    policy: ScrollBar.AsNeeded
    minimumSize: height > 0 ? Math.min(1, 24 / height) : 0

    contentItem: Rectangle {
        implicitWidth: 6
        radius: width / 2
        color: Theme.border
        visible: control.size < 1
    }

    background: Rectangle {
        implicitWidth: 6
        radius: width / 2
        color: Theme.bgSubtle
        visible: control.size < 1
    }
}
