import QtQuick
import Ondrake.Dashboard

// Text of the OBS setup guide; <b> marks the names to look for in OBS.
UiText {
    width: parent ? parent.width : implicitWidth
    size: 0.84
    lineHeightFactor: 1.55
    color: Theme.textSecondary
    textFormat: Text.StyledText
    wrapMode: Text.Wrap
}
