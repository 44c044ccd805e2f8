import QtQuick
import Ondrake.Dashboard

// A number change over the fast transition, easing "ease".
NumberAnimation {
    duration: Theme.fast
    easing.type: Easing.Bezier
    easing.bezierCurve: Theme.ease
}
