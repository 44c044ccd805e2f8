import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// One card of the status grid: a status dot beside a title and a line.
Rectangle {
    id: card

    required property string title
    required property string line
    property bool lit: false

    implicitHeight: row.implicitHeight + 2 * 14
    radius: 14
    color: Theme.bgSubtle
    border.width: 1
    border.color: Theme.border

    RowLayout {
        id: row
        // Padding 13 plus the border.
        anchors.fill: parent
        anchors.margins: 14
        spacing: 11

        StatusDot {
            lit: card.lit
            Layout.alignment: Qt.AlignVCenter
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            UiText {
                Layout.fillWidth: true
                text: card.title
                size: 0.82
                font.weight: Theme.weight650
                wrapMode: Text.Wrap
            }

            UiText {
                Layout.fillWidth: true
                text: card.line
                size: 0.74
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }
        }
    }
}
