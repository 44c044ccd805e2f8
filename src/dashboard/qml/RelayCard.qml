pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// The "Relay in OBS" card: whether OBS plays the streamer's relay, and
// the one action that fixes it. It shows nothing while OBS is not connected.
Rectangle {
    id: card

    required property DashboardController controller
    readonly property RelayKeeper relay: controller.relay
    readonly property bool ready: relay !== null && relay.state === RelayKeeper.Ready
    readonly property int verdict: ready ? relay.verdict : -1
    // The verdict's first source, between typographic quotes.
    readonly property string quotedName: relay ? "“" + relay.sourceName + "”" : ""

    objectName: "relayCard"
    visible: relay !== null && controller.obs.obsConnected
    implicitHeight: visible ? column.implicitHeight + 2 * 14 : 0
    Layout.bottomMargin: visible ? 14 : 0
    radius: 14
    color: Theme.bgSubtle
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: column
        // Padding 13 × 14 plus the border.
        anchors.fill: parent
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        anchors.leftMargin: 15
        anchors.rightMargin: 15
        spacing: 4

        // The card's dot and title.
        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            StatusDot {
                objectName: "relayDot"
                Layout.alignment: Qt.AlignVCenter
                lit: card.verdict === RelayKeeper.Ok
            }

            UiText {
                Layout.fillWidth: true
                text: "Relay in OBS"
                size: 0.86
                font.weight: Theme.weight650
            }
        }

        UiText {
            objectName: "relayText"
            Layout.fillWidth: true
            size: 0.78
            lineHeightFactor: 1.45
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            text: {
                if (!card.relay)
                    return "";
                switch (card.relay.state) {
                case RelayKeeper.Loading:
                    return "Checking your relay…";
                case RelayKeeper.None:
                    return "This account has no relay. With a relay, Ondrake Zude adds it to OBS for you and keeps it working when the relay changes.";
                case RelayKeeper.Retry:
                    return "Your relay isn't ready yet (it's starting or moving). Zude checks again in a minute.";
                case RelayKeeper.Error:
                    return "Couldn't load your relay right now.";
                }
                switch (card.verdict) {
                case RelayKeeper.Ok:
                    return "In OBS as " + card.quotedName + ". Zude keeps its address up to date.";
                case RelayKeeper.Missing:
                    return "Add your relay to OBS as a Media Source, fitted to the canvas.";
                case RelayKeeper.Adoptable:
                    return "Your relay is already in OBS as " + card.quotedName
                            + ". Let Zude keep its address up to date? Your own settings stay as they are.";
                default:
                    return (card.relay.editedOtherRelay
                            ? card.quotedName + " points at a different address than your relay."
                            : card.quotedName + " needs your relay's current address, and it's showing video right now.")
                            + " Updating it briefly cuts the picture from this source.";
                }
            }
        }

        LinkButton {
            objectName: "seePlansButton"
            visible: card.relay !== null && card.relay.state === RelayKeeper.None
            text: "See plans"
            onClicked: card.relay.seePlans()
        }

        // The scene picker, made only while it is shown: most starts never need it. (Qt 6.4's
        // Loader cannot create components of a bound scope, so the picker is a file of its own.)
        Loader {
            Layout.fillWidth: true
            Layout.topMargin: 10
            active: card.verdict === RelayKeeper.Missing && card.relay.scenes.length > 0
            visible: active
            Component.onCompleted: setSource("ScenePicker.qml", {relay: card.relay})
        }

        PillButton {
            objectName: "relayActionButton"
            Layout.fillWidth: true
            Layout.topMargin: 10
            readonly property bool adding: card.verdict === RelayKeeper.Missing
            readonly property bool keeping: card.verdict === RelayKeeper.Adoptable
            readonly property bool updating: card.verdict === RelayKeeper.NeedsUpdate
            visible: adding || keeping || updating
            enabled: !card.relay.busy && (!adding || card.relay.selectedScene.length > 0)
            variant: "primary"
            text: adding ? (card.relay.busy ? "Adding…" : "Add my relay to OBS")
                         : keeping ? "Keep it up to date"
                                   : (card.relay.busy ? "Updating…" : "Update now")
            onClicked: adding ? card.relay.addToObs()
                              : keeping ? card.relay.keepUpToDate() : card.relay.updateNow()
        }

        PillButton {
            objectName: "relayTryAgainButton"
            Layout.fillWidth: true
            Layout.topMargin: 10
            visible: card.relay !== null && card.relay.state === RelayKeeper.Error
            variant: "secondary"
            text: "Try again"
            onClicked: card.relay.tryAgain()
        }
    }
}
