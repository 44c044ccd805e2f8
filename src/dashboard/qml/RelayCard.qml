pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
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

        // The scene picker.
        FieldGroup {
            objectName: "relaySceneGroup"
            Layout.fillWidth: true
            Layout.topMargin: 10
            visible: card.verdict === RelayKeeper.Missing && card.relay.scenes.length > 0
            label: "Scene"

            // Styled like the text fields: surface background, 1 px border that turns accent with
            // a 4 px halo while it has the focus, a chevron, and a list in the same colours.
            ComboBox {
                id: scenePicker
                objectName: "relayScene"
                Layout.fillWidth: true
                model: card.relay ? card.relay.scenes : []
                // qmllint disable type
                // (a QStringList is a JavaScript array here, with its indexOf)
                currentIndex: card.relay ? card.relay.scenes.indexOf(card.relay.selectedScene) : -1
                // qmllint enable type
                onActivated: index => card.relay.selectedScene = card.relay.scenes[index]
                hoverEnabled: true
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontPx(0.9)
                topInset: 0
                bottomInset: 0
                leftInset: 0
                rightInset: 0
                leftPadding: 15
                // Room for the 10 px chevron.
                rightPadding: 15 + 10 + 10
                Accessible.name: "Scene"

                contentItem: UiText {
                    text: scenePicker.displayText
                    size: 0.9
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }

                indicator: Canvas {
                    x: scenePicker.width - width - 15
                    y: (scenePicker.height - height) / 2
                    width: 10
                    height: 6
                    onPaint: {
                        const context = getContext("2d");
                        context.reset();
                        context.lineWidth = 1.5;
                        context.lineCap = "round";
                        context.lineJoin = "round";
                        context.strokeStyle = Theme.textSecondary;
                        context.beginPath();
                        context.moveTo(1, 1);
                        context.lineTo(width / 2, height - 1);
                        context.lineTo(width - 1, 1);
                        context.stroke();
                    }
                }

                background: Item {
                    implicitWidth: 200
                    implicitHeight: 44

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -4
                        radius: 16
                        color: Theme.fieldHalo
                        opacity: scenePicker.activeFocus ? 1 : 0
                        Behavior on opacity {
                            NumberFade {}
                        }
                    }

                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: Theme.surface
                        border.width: 1
                        border.color: scenePicker.activeFocus || scenePicker.popup.visible
                                      ? Theme.accent : Theme.border
                        Behavior on border.color {
                            ColorFade {}
                        }
                    }
                }

                popup: Popup {
                    y: scenePicker.height + 6
                    width: scenePicker.width
                    padding: 5
                    implicitHeight: Math.min(contentItem.implicitHeight, 260) + topPadding
                                    + bottomPadding

                    contentItem: ListView {
                        clip: true
                        implicitHeight: contentHeight
                        // (The linter does not know the type of the picker's delegate model.)
                        model: scenePicker.popup.visible ? scenePicker.delegateModel : null // qmllint disable
                        currentIndex: scenePicker.highlightedIndex
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollIndicator.vertical: ScrollIndicator {}
                    }

                    background: Rectangle {
                        radius: 12
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.border
                    }
                }

                delegate: ItemDelegate {
                    id: option

                    required property int index
                    required property string modelData

                    width: ListView.view ? ListView.view.width : implicitWidth
                    highlighted: scenePicker.highlightedIndex === index
                    hoverEnabled: true
                    topInset: 0
                    bottomInset: 0
                    leftInset: 0
                    rightInset: 0
                    topPadding: 9
                    bottomPadding: 9
                    leftPadding: 10
                    rightPadding: 10

                    contentItem: UiText {
                        text: option.modelData
                        size: 0.9
                        elide: Text.ElideRight
                        color: option.index === scenePicker.currentIndex ? Theme.accent
                                                                         : Theme.textPrimary
                    }

                    background: Rectangle {
                        radius: 8
                        color: option.highlighted ? Theme.accentSubtle : "transparent"
                    }
                }
            }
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
