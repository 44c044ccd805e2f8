import QtQuick
import Ondrake.Dashboard

// A colour change over the fast transition, easing "ease".
ColorAnimation {
    duration: Theme.fast
    easing.type: Easing.Bezier
    easing.bezierCurve: Theme.ease
}
