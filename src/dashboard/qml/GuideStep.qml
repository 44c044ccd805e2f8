import QtQuick
import Ondrake.Dashboard

// One numbered step of the OBS setup guide: the number hangs in the 20 px indent.
Item {
    id: step

    required property int number
    // The step's own content, placed right of the indent.
    default property alias content: body.data

    implicitHeight: Math.max(marker.implicitHeight, body.childrenRect.height)

    UiText {
        id: marker
        width: 20
        rightPadding: 4
        horizontalAlignment: Text.AlignRight
        text: step.number + "."
        size: 0.84
        lineHeightFactor: 1.55
        color: Theme.textSecondary
    }

    Item {
        id: body
        x: 20
        width: step.width - 20
        height: childrenRect.height
    }
}
