pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// The dashboard: the whole content of the window. Every element is a projection of the
// controller's fields; every action calls one of its operations.
Rectangle {
    id: root

    required property DashboardController controller

    // A window 480 px wide or less gets the narrow layout.
    readonly property bool narrow: width <= Theme.narrowWidth
    readonly property real containerPadding: narrow ? 18 : 24
    readonly property bool showChatSettings:
        controller.errors.kind === ErrorBox.ChatSettingsMissing

    color: Theme.bg

    // The soft green glow: a radial gradient centred 20 % from the left on the top edge, fading
    // out at 28 % of the distance to the farthest corner.
    Image {
        readonly property real centreX: root.width * 0.2
        readonly property real reach: 0.28 * Math.sqrt(Math.pow(Math.max(centreX, root.width - centreX), 2)
                                                       + Math.pow(root.height, 2))
        x: centreX - reach
        y: -reach
        width: 2 * reach
        height: 2 * reach
        source: "glow.png"
        smooth: true
    }

    ScrollArea {
        id: page
        objectName: "page"
        anchors.fill: parent
        // The content is centred in a box at least the window's height.
        contentHeight: Math.max(height, container.implicitHeight + 2 * root.containerPadding)

        ColumnLayout {
            id: container
            objectName: "container"
            width: Math.min(root.width, Theme.containerMaxWidth) - 2 * root.containerPadding
            x: (page.width - width) / 2
            y: (page.contentHeight - height) / 2
            spacing: 0

            DashboardHeader {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 22
                appVersion: root.controller.appVersion
            }

            WizardSteps {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 18
                stage: root.controller.session.stage
            }

            NoticeBox {
                objectName: "errorBox"
                Layout.fillWidth: true
                // The chat settings button tucks up 6 px under the box.
                Layout.bottomMargin: chatSettingsButton.visible ? 10 : 16
                kind: "error"
                visible: root.controller.errors.text.length > 0
                text: root.controller.errors.text
            }

            PillButton {
                id: chatSettingsButton
                objectName: "openChatSettingsButton"
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                visible: root.showChatSettings
                variant: "secondary"
                text: "Open chat settings"
                onClicked: root.controller.openChatSettings()
            }

            UpdateBanner {
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                visible: root.controller.updates.available
                controller: root.controller
            }

            Panel {
                Layout.fillWidth: true
                controller: root.controller
                narrow: root.narrow
            }
        }
    }

    // Without a tray icon there is no tray menu: its "Quit" sits in the window's corner.
    LinkButton {
        objectName: "quitButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 4
        anchors.rightMargin: 16
        visible: !root.controller.trayShown
        text: "Quit"
        onClicked: root.controller.quit()
    }

    // Tabbing to a control below the fold scrolls it into view.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            let item = root.Window.activeFocusItem;
            for (let up = item; up; up = up.parent) {
                if (up === page.contentItem) {
                    page.reveal(item);
                    return;
                }
            }
        }
    }
}
