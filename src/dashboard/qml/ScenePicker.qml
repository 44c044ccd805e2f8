pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ondrake.Dashboard

// The relay card's scene picker: the scene a new relay source goes into.
FieldGroup {
    id: picker

    required property RelayKeeper relay
    objectName: "relaySceneGroup"
    label: "Scene"

    // Styled like the text fields: surface background, 1 px border that turns accent with a 4 px
    // halo while it has the focus, a chevron, and a list in the same colours.
    ComboBox {
        id: scenePicker
        objectName: "relayScene"
        Layout.fillWidth: true
        model: picker.relay ? picker.relay.scenes : []
        // qmllint disable type
        // (a QStringList is a JavaScript array here, with its indexOf)
        currentIndex: picker.relay ? picker.relay.scenes.indexOf(picker.relay.selectedScene) : -1
        // qmllint enable type
        onActivated: index => picker.relay.selectedScene = picker.relay.scenes[index]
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
