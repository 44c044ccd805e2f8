pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ondrake.Dashboard

// The activity log: its header with the auto-scroll toggle, and the fixed-height log view.
ColumnLayout {
    id: activity

    required property DashboardController controller

    // Keeps the newest entry in view while auto-scroll is on.
    function follow() {
        if (controller.autoScroll)
            view.contentY = view.endY;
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

        UiText {
            objectName: "logPlaceholder"
            x: 13
            y: 13
            width: parent.width - 26
            visible: activity.controller.log.count === 0
            text: "Waiting for stream controls..."
            size: 0.78
            lineHeightFactor: 1.35
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }

        // Only the lines in view have delegates, and a line that leaves the view hands its
        // delegate to the next new one, which then only takes its text and colour.
        ListView {
            id: view
            objectName: "logLines"

            readonly property bool scrollable: contentHeight + topMargin + bottomMargin > height + 0.5
            readonly property real endY: Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)

            // Scrolls by `step` pixels (positive: towards the top); false at either end, where the
            // wheel is for the page.
            function scrollBy(step: real): bool {
                const target = Math.min(endY, Math.max(originY - topMargin, contentY - step));
                if (target === contentY)
                    return false;
                contentY = target;
                return true;
            }

            anchors.fill: parent
            anchors.margins: 1
            clip: true
            interactive: false
            boundsBehavior: Flickable.StopAtBounds
            // Padding 12 above and below; every line keeps 5 px below it.
            topMargin: 12
            bottomMargin: 5 + 12
            spacing: 5
            cacheBuffer: 0
            reuseItems: true
            // No current line: it would move an (empty) highlight with an animation on every
            // new line.
            currentIndex: -1
            highlightFollowsCurrentItem: false
            model: activity.controller.log
            onContentHeightChanged: activity.follow()

            ScrollBar.vertical: ThinScrollBar {
                inset: 8
            }

            // A plain Text rather than UiText: it carries nothing of its own that the panel can
            // hold once (the font's metrics, the glyphs' offset, the colours).
            delegate: Text {
                id: logLine

                required property string message
                required property int kind

                objectName: "logEntry"
                x: 12
                // The scrollbar takes its 6 px from the text, as in a browser.
                width: view.width - 24 - (view.scrollable ? 6 : 0)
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

        // The wheel scrolls the log (a drag does not) and, at either end, the page around it.
        MouseArea {
            anchors.fill: view
            acceptedButtons: Qt.NoButton
            onWheel: wheel => {
                const step = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 120 * 60;
                wheel.accepted = view.scrollBy(step);
            }
        }
    }

    Connections {
        // qmllint disable type
        // (qmllint 6.4 cannot follow a list model's bases to QObject)
        target: activity.controller.log
        // qmllint enable type
        function onAdded() {
            // Laid out and followed now rather than while the next frame is being prepared,
            // where moving items costs the software renderer one more frame.
            view.forceLayout();
            activity.follow();
        }
    }

    Connections {
        target: activity.controller
        function onAutoScrollChanged() {
            activity.follow();
        }
    }

}
