import QtQuick
import Ondrake.Dashboard

// The OBS setup steps: where to enable the WebSocket server in OBS Studio.
Rectangle {
    id: guide

    implicitHeight: steps.implicitHeight + 2 * 17
    radius: 14
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Column {
        id: steps
        // Padding 16 plus the border.
        x: 17
        y: 17
        width: guide.width - 2 * 17
        spacing: 8

        GuideStep {
            width: steps.width
            number: 1
            GuideText {
                text: "Open OBS Studio on this PC"
            }
        }
        GuideStep {
            width: steps.width
            number: 2
            GuideText {
                text: "Click <b>Tools</b> &gt; <b>WebSocket Server Settings</b>"
            }
        }
        GuideStep {
            width: steps.width
            number: 3
            GuideText {
                text: "Check <b>&quot;Enable WebSocket server&quot;</b>"
            }
        }
        GuideStep {
            width: steps.width
            number: 4
            Row {
                GuideText {
                    id: portText
                    width: implicitWidth
                    text: "Ensure the Server Port is "
                }
                CodeChip {
                    anchors.verticalCenter: portText.verticalCenter
                    text: "4455"
                }
            }
        }
        GuideStep {
            width: steps.width
            number: 5
            GuideText {
                text: "If <b>&quot;Enable Authentication&quot;</b> is checked, paste the password below."
            }
        }
    }
}
