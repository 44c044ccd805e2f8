pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Ondrake.Dashboard

// The pill-shaped button. `variant` is "primary", "secondary", "danger" or "update";
// `compact` makes a secondary button as small as the update button (the OBS wait box).
// Full width is the parent's choice: the button's implicit width is its natural width.
Button {
    id: control

    property string variant: "primary"
    property bool compact: false

    readonly property bool small: variant === "update" || compact
    readonly property bool pointed: enabled && hovered

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    opacity: enabled ? 1 : 0.5

    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontPx(small ? 0.78 : 0.94)
    font.weight: Theme.weight650

    // Padding plus the 1 px border, which Qt draws inside the control.
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    topPadding: (variant === "update" ? 8 : compact ? 6 : 12) + 1
    bottomPadding: topPadding
    leftPadding: (small ? 14 : 16) + 1
    rightPadding: leftPadding

    // The primary button lifts by 1 px under the pointer.
    transform: Translate {
        y: control.variant === "primary" && control.pointed ? -1 : 0
        Behavior on y {
            NumberFade {
                duration: Theme.base
            }
        }
    }

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: UiText {
        text: control.text
        size: control.small ? 0.78 : 0.94
        font.weight: Theme.weight650
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        color: control.variant === "primary" || control.variant === "update"
               ? Theme.white
               : control.variant === "danger" ? Theme.error : Theme.textPrimary
    }

    background: Item {
        implicitWidth: 0
        implicitHeight: 0

        // The primary button's green glow (10 px down, 24 px blur), drawn by
        // tools/make-style-images.py.
        BorderImage {
            visible: control.variant === "primary"
            x: -24
            y: -14
            width: parent.width + 48
            height: parent.height + 48
            source: "button-shadow.png"
            border.left: 71
            border.right: 71
            border.top: 47
            border.bottom: 46
        }

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            border.width: 1
            color: {
                switch (control.variant) {
                case "primary":
                    return control.pointed ? Theme.accentHover : Theme.accent;
                case "update":
                    return Theme.accent;
                case "danger":
                    return control.pointed ? Theme.dangerBackgroundHover : Theme.dangerBackground;
                default:
                    return Theme.surface;
                }
            }
            border.color: {
                switch (control.variant) {
                case "secondary":
                    return control.pointed ? Theme.textMuted : Theme.border;
                case "danger":
                    return Theme.dangerBorder;
                default:
                    return "transparent";
                }
            }
            Behavior on color {
                ColorFade {
                    duration: Theme.base
                }
            }
            Behavior on border.color {
                ColorFade {
                    duration: Theme.base
                }
            }
        }

        FocusRing {
            target: control
        }
    }

    PointerCursor {
        active: control.enabled
    }
}
