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

    // What every log line shares, as UiText of size 0.78 with lineHeightFactor 1.35 would have it.
    readonly property real lineHeight: Theme.rem(0.78) * 1.35

    function kindColor(kind: int): color {
        switch (kind) {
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

    spacing: 0

    FontMetrics {
        id: lineMetrics
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontPx(0.78)
    }

    // A fixed line height puts the extra space under the glyphs; as UiText, move them down by
    // half of it.
    Translate {
        id: glyphShift
        y: Math.max(0, (activity.lineHeight - lineMetrics.height) / 2)
    }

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

                    // A plain Text rather than UiText: a line is made and dropped with every
                    // command, so it carries nothing of its own that the panel can hold once (the
                    // font's metrics, the glyphs' offset, the colours).
                    Text {
                        id: logLine

                        required property string message
                        required property int kind

                        objectName: "logEntry"
                        width: lines.width
                        text: "> " + logLine.message
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: lineMetrics.font
                        lineHeightMode: Text.FixedHeight
                        lineHeight: activity.lineHeight
                        color: activity.kindColor(logLine.kind)
                        transform: [glyphShift]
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
