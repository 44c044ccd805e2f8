pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// The activity log: its header with the auto-scroll toggle, and the fixed-height log view.
ColumnLayout {
    id: activity

    required property DashboardController controller

    // Keeps the newest entry in view while auto-scroll is on.
    function follow() {
        if (controller.autoScroll)
            view.scrollToEnd();
    }

    spacing: 0

    RowLayout {
        objectName: "logsHeader"
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        spacing: 8

        UiText {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: "Activity log"
            size: 0.72
            font.weight: Font.DemiBold
            font.letterSpacing: Theme.rem(0.72) * 0.02
            color: Theme.textSecondary
        }

        AutoScrollToggle {
            objectName: "autoScrollToggle"
            Layout.alignment: Qt.AlignVCenter
            on: activity.controller.autoScroll
            onClicked: activity.controller.autoScroll = !activity.controller.autoScroll
        }
    }

    Rectangle {
        objectName: "logView"
        Layout.fillWidth: true
        Layout.preferredHeight: 116
        radius: 14
        color: Theme.bgSubtle
        border.width: 1
        border.color: Theme.border

        ScrollArea {
            id: view
            objectName: "logScroll"
            anchors.fill: parent
            anchors.margins: 1
            scrollbarInset: 8
            // Padding 12 above and below; every line keeps 5 px below it.
            contentHeight: lines.height + 12 + 5 + 12
            onContentHeightChanged: activity.follow()

            Column {
                id: lines
                objectName: "logLines"
                x: 12
                y: 12
                // The scrollbar takes its 6 px from the text, as in a browser.
                width: view.width - 24 - (view.scrollable ? 6 : 0)
                spacing: 5

                UiText {
                    objectName: "logPlaceholder"
                    width: lines.width
                    visible: activity.controller.log.count === 0
                    text: "Waiting for stream controls..."
                    size: 0.78
                    lineHeightFactor: 1.35
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }

                Repeater {
                    model: activity.controller.log

                    UiText {
                        id: logLine

                        required property string message
                        required property int kind

                        objectName: "logEntry"
                        width: lines.width
                        text: "> " + logLine.message
                        size: 0.78
                        lineHeightFactor: 1.35
                        wrapMode: Text.Wrap
                        color: {
                            switch (logLine.kind) {
                            case ActivityLog.Success:
                                return Theme.success;
                            case ActivityLog.Error:
                                return Theme.error;
                            case ActivityLog.Incoming:
                                return Theme.accent;
                            default:
                                return Theme.textSecondary;
                            }
                        }
                    }
                }
            }
        }
    }

    // Follows once the new lines are laid out.
    Timer {
        id: followSoon
        interval: 0
        onTriggered: activity.follow()
    }

    Connections {
        // qmllint disable type
        // (qmllint 6.4 cannot follow a list model's bases to QObject)
        target: activity.controller.log
        // qmllint enable type
        function onAdded() {
            followSoon.restart();
        }
    }

    Connections {
        target: activity.controller
        function onAutoScrollChanged() {
            activity.follow();
        }
    }

    Component.onCompleted: followSoon.restart()
}
