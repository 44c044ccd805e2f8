import QtQuick
import Ondrake.Dashboard

// The panel that holds the screen of the current stage. It fades in once, when first shown;
// changing the stage swaps its content without repeating that.
Item {
    id: panel

    required property DashboardController controller
    property bool narrow: false

    readonly property real padding: narrow ? 20 : 24
    readonly property real cornerRadius: narrow ? 18 : 22
    // Inner edge: the padding plus the 1 px border.
    readonly property real inner: padding + 1

    objectName: "panel"
    implicitHeight: screen.height + 2 * inner
    opacity: 0

    transform: Translate {
        id: shift
        y: 8
    }

    // The panel's soft shadow (24 px down, 70 px blur), drawn by tools/make-style-images.py; it
    // stretches to any panel of at least 184 × 184 px.
    BorderImage {
        x: -70
        y: -46
        width: panel.width + 140
        height: panel.height + 140
        source: "panel-shadow.png"
        border.left: 162
        border.right: 162
        border.top: 162
        border.bottom: 162
    }

    Rectangle {
        anchors.fill: parent
        radius: panel.cornerRadius
        color: Theme.panelBackground
        border.width: 1
        border.color: Theme.border
    }

    // Only the current stage's screen exists; a Loader takes the old one out of the window at
    // once. Qt 6.4's Loader cannot create components of a bound scope, so this file is unbound
    // and its components reach "panel" through the context.
    Loader {
        id: screen
        objectName: "stageScreen"
        x: panel.inner
        y: panel.inner
        width: panel.width - 2 * panel.inner
        sourceComponent: {
            switch (panel.controller.session.stage) {
            case LinkSession.Obs:
                return obsScreen;
            case LinkSession.Pairing:
                return pairingScreen;
            case LinkSession.Connected:
                return connectedScreen;
            default:
                return loadingScreen;
            }
        }
    }

    Component {
        id: loadingScreen
        LoadingScreen {}
    }

    // qmllint disable unqualified
    Component {
        id: obsScreen
        ObsScreen {
            controller: panel.controller
        }
    }

    Component {
        id: pairingScreen
        PairingScreen {
            controller: panel.controller
        }
    }

    Component {
        id: connectedScreen
        ConnectedScreen {
            controller: panel.controller
            narrow: panel.narrow
        }
    }
    // qmllint enable unqualified

    ParallelAnimation {
        id: fadeIn
        running: true

        NumberAnimation {
            target: panel
            property: "opacity"
            from: 0
            to: 1
            duration: Theme.fadeIn
            easing.type: Easing.Bezier
            easing.bezierCurve: Theme.ease
        }

        NumberAnimation {
            target: shift
            property: "y"
            from: 8
            to: 0
            duration: Theme.fadeIn
            easing.type: Easing.Bezier
            easing.bezierCurve: Theme.ease
        }
    }
}
