import QtQuick
import Ondrake.Dashboard

// The update banner, shown while an update is available: the version, the
// download progress while updating, the "Update" button and a note on what updating does.
Rectangle {
    id: banner

    required property DashboardController controller

    readonly property var progress: controller.updates.progress
    readonly property bool showProgress: controller.updates.updating && progress !== undefined
                                         && progress !== null

    objectName: "updateBanner"
    implicitHeight: body.height + 2 * 13
    radius: 16
    color: Theme.accentSubtle
    border.width: 1
    border.color: Theme.accentBorder

    Column {
        id: body
        // Padding 12 × 14 plus the border.
        x: 15
        y: 13
        width: banner.width - 2 * 15
        spacing: 10

        // The row: icon and text on the left, the button on the right.
        Item {
            width: body.width
            height: Math.max(info.height, updateButton.visible ? updateButton.height : 0)

            UiText {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                text: "↑"
                size: 1.05
                font.weight: Font.Bold
                color: Theme.accent
            }

            Column {
                id: info
                anchors.verticalCenter: parent.verticalCenter
                x: icon.width + 10
                width: parent.width - x - (updateButton.visible ? updateButton.width + 12 : 0)

                UiText {
                    objectName: "updateTitle"
                    width: info.width
                    text: "Update available: v" + banner.controller.updates.version
                    size: 0.82
                    font.weight: Theme.weight650
                    wrapMode: Text.Wrap
                }

                Item {
                    width: info.width
                    height: 6 + bar.height
                    visible: banner.showProgress

                    Rectangle {
                        id: bar
                        objectName: "updateProgressBar"
                        y: 6
                        width: parent.width
                        height: 5
                        radius: height / 2
                        color: Theme.progressTrack
                        clip: true

                        Rectangle {
                            objectName: "updateProgressFill"
                            height: parent.height
                            width: parent.width * Math.max(0, Math.min(100, banner.showProgress ? banner.progress : 0)) / 100
                            radius: height / 2
                            color: Theme.accent
                            Behavior on width {
                                NumberFade {}
                            }
                        }
                    }
                }

                UiText {
                    width: info.width
                    topPadding: 2
                    visible: !banner.showProgress
                    text: "A new version is ready to install"
                    size: 0.74
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
            }

            PillButton {
                id: updateButton
                objectName: "updateButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !banner.controller.updates.updating
                variant: "update"
                text: "Update"
                onClicked: banner.controller.installUpdate()
            }
        }

        // The note below the row, under a thin rule.
        Item {
            objectName: "updateDisclaimer"
            width: body.width
            height: 1 + disclaimer.height
            visible: !banner.controller.updates.updating

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.accentRule
            }

            UiText {
                id: disclaimer
                y: 1
                width: parent.width
                topPadding: 8
                text: "Updating restarts Ondrake Zude and briefly disconnects OBS and chat. It reconnects automatically — best to update while you're not live."
                size: 0.72
                lineHeightFactor: 1.45
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
}
