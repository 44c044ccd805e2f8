import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// The "connected" stage: OBS and chat status, the relay card, the linked profile, the link's
// buttons and the activity log.
ColumnLayout {
    id: screen

    required property DashboardController controller
    // A narrow window stacks the status cards.
    property bool narrow: false

    readonly property bool obsIdentified: controller.obs.obsConnected
    readonly property var countdown: controller.obs.retryCountdown
    readonly property bool counting: countdown !== undefined && countdown !== null

    objectName: "connectedScreen"
    spacing: 0

    // OBS went away during a live stream and is not back: the first thing on the screen, until
    // OBS returns or the user closes it.
    ColumnLayout {
        objectName: "obsLostAlert"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        visible: screen.controller.obs.lostWhileLiveAlert.length > 0
        spacing: 0

        NoticeBox {
            objectName: "obsLostAlertText"
            Layout.fillWidth: true
            kind: "error"
            text: screen.controller.obs.lostWhileLiveAlert
        }

        LinkButton {
            objectName: "dismissObsLostAlertButton"
            Layout.alignment: Qt.AlignRight
            topPadding: 6
            text: "Dismiss"
            onClicked: screen.controller.dismissObsLostAlert()
        }
    }

    PanelHeading {
        Layout.fillWidth: true
        Layout.bottomMargin: 18
        title: screen.obsIdentified ? "Ready for your stream" : "Waiting for OBS"
        titleColor: screen.obsIdentified ? Theme.signalGreen : Theme.textPrimary
        description: screen.obsIdentified
                     ? "Ondrake Zude is connected to OBS and listening for approved stream controls. You can minimize this window."
                     : "Your chat profile is linked. Open OBS Studio and Ondrake Zude will connect automatically — no setup needed."
    }

    // Status grid: two equal columns, one in a narrow window.
    Grid {
        id: grid
        objectName: "statusGrid"

        readonly property real cardWidth: screen.narrow ? width : (width - columnSpacing) / 2
        readonly property real cardHeight: screen.narrow ? -1 : Math.max(obsCard.implicitHeight,
                                                                         chatCard.implicitHeight)

        Layout.fillWidth: true
        Layout.bottomMargin: 20
        columns: screen.narrow ? 1 : 2
        columnSpacing: 12
        rowSpacing: 12

        StatusCard {
            id: obsCard
            objectName: "obsStatusCard"
            width: grid.cardWidth
            height: grid.cardHeight < 0 ? implicitHeight : grid.cardHeight
            lit: screen.obsIdentified
            title: "OBS Studio"
            line: screen.obsIdentified ? "Authenticated" : "Not connected"
        }

        StatusCard {
            id: chatCard
            objectName: "chatStatusCard"
            width: grid.cardWidth
            height: grid.cardHeight < 0 ? implicitHeight : grid.cardHeight
            lit: screen.controller.session.chatOpen
            title: "Chat profile"
            line: screen.controller.session.platformName + " · #"
                  + (screen.controller.session.channel.length > 0 ? screen.controller.session.channel : "connected")
        }
    }

    // The live line: OBS's program scene and stream state, in the look of the status cards'
    // lines, while OBS is identified.
    UiText {
        objectName: "liveLine"
        Layout.fillWidth: true
        Layout.topMargin: -8
        Layout.bottomMargin: 14
        visible: screen.obsIdentified && text.length > 0
        size: 0.74
        color: Theme.textMuted
        wrapMode: Text.Wrap
        text: screen.controller.liveLine
    }

    // While OBS is not connected: the reconnect countdown and "Retry now".
    Rectangle {
        objectName: "obsWaitBox"
        Layout.fillWidth: true
        Layout.bottomMargin: 14
        visible: !screen.obsIdentified
        implicitHeight: waitColumn.implicitHeight + 2 * 12
        radius: 14
        color: Theme.bgSubtle
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: waitColumn
            // Padding 11 × 14 plus the border.
            anchors.fill: parent
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            anchors.leftMargin: 15
            anchors.rightMargin: 15
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                UiText {
                    objectName: "obsWaitText"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    size: 0.8
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    text: screen.controller.obs.lookingForObs
                          ? "Looking for OBS…"
                          : screen.counting ? "Retrying automatically in " + screen.countdown + "s"
                                            : "Open OBS to connect."
                }

                // Wrapped, so that the pointer shows "not allowed" over the disabled button. As wide
                // as its wider text, so that the row keeps still when the text changes.
                Item {
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: Math.max(retryButton.implicitWidth, widestRetryText.implicitWidth)
                    implicitHeight: retryButton.implicitHeight

                    PillButton {
                        id: widestRetryText
                        visible: false
                        variant: "secondary"
                        compact: true
                        text: "Connecting…"
                    }

                    PillButton {
                        id: retryButton
                        objectName: "retryButton"
                        anchors.fill: parent
                        variant: "secondary"
                        compact: true
                        enabled: !screen.controller.obs.lookingForObs
                        text: screen.controller.obs.lookingForObs ? "Connecting…" : "Retry now"
                        onClicked: screen.controller.reconnectObs()
                    }

                    PointerCursor {
                        active: retryButton.enabled
                    }
                }
            }

            // Why the last attempt failed, until OBS is found.
            UiText {
                objectName: "obsAttemptError"
                Layout.fillWidth: true
                visible: text.length > 0
                size: 0.74
                color: Theme.error
                wrapMode: Text.Wrap
                text: screen.controller.obs.attemptError
            }
        }
    }

    RelayCard {
        Layout.fillWidth: true
        controller: screen.controller
    }

    // The linked profile, with the buttons that switch, forget or leave it.
    Rectangle {
        objectName: "profileBox"
        Layout.fillWidth: true
        Layout.bottomMargin: 14
        implicitHeight: profileColumn.implicitHeight + 2 * 14
        radius: 14
        color: Theme.bgSubtle
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: profileColumn
            // Padding 13 × 14 plus the border.
            anchors.fill: parent
            anchors.topMargin: 14
            anchors.bottomMargin: 14
            anchors.leftMargin: 15
            anchors.rightMargin: 15
            spacing: 4

            UiText {
                objectName: "profileTitle"
                Layout.fillWidth: true
                size: 0.86
                font.weight: Theme.weight650
                wrapMode: Text.Wrap
                text: "Controlling #" + screen.controller.session.channel + " on "
                      + screen.controller.session.platformName
            }

            UiText {
                objectName: "profileLine"
                Layout.fillWidth: true
                size: 0.78
                lineHeightFactor: 1.45
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                text: "Streaming from another " + screen.controller.session.platformName
                      + " profile? Switch chat/profile and enter that profile's setup code."
            }
        }
    }

    // Two secondary buttons of equal width and height.
    Row {
        id: linkButtons

        readonly property real buttonHeight: Math.max(switchButton.implicitHeight,
                                                      forgetButton.implicitHeight)

        Layout.fillWidth: true
        Layout.bottomMargin: 16
        spacing: 8

        PillButton {
            id: switchButton
            objectName: "switchProfileButton"
            width: (linkButtons.width - linkButtons.spacing) / 2
            height: linkButtons.buttonHeight
            variant: "secondary"
            text: "Switch chat/profile"
            onClicked: screen.controller.switchProfile()
        }

        PillButton {
            id: forgetButton
            objectName: "forgetSetupButton"
            width: (linkButtons.width - linkButtons.spacing) / 2
            height: linkButtons.buttonHeight
            variant: "secondary"
            text: "Forget setup"
            onClicked: screen.controller.forgetSetup()
        }
    }

    PillButton {
        objectName: "disconnectButton"
        Layout.fillWidth: true
        variant: "danger"
        text: "Disconnect OBS + chat"
        onClicked: screen.controller.disconnectAll()
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: checkButton.implicitHeight

        LinkButton {
            id: checkButton
            objectName: "checkForUpdatesButton"
            anchors.fill: parent
            enabled: !screen.controller.updates.checking && !screen.controller.updates.updating
            text: screen.controller.updates.checking ? "Checking for updates..."
                                                       : "Check for updates"
            onClicked: screen.controller.checkForUpdates()
        }

        PointerCursor {
            active: checkButton.enabled
        }
    }

    ActivityLogPanel {
        Layout.fillWidth: true
        Layout.topMargin: 20
        controller: screen.controller
    }
}
