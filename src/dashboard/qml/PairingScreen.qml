import QtQuick
import QtQuick.Layouts
import Ondrake.Dashboard

// The "pairing" stage: sign in through the browser, or enter a setup code.
ColumnLayout {
    id: screen

    required property DashboardController controller

    readonly property bool signingIn: controller.signIn.signingIn
    readonly property string addressToOpen: controller.signIn.addressToOpen
    // An empty code was submitted: the field says what it needs, as a required field would,
    // until the code is typed.
    property bool codeMissing: false

    function submitSetupCode() {
        // Like a required form field: an empty code is not sent.
        if (controller.session.setupCode.length === 0) {
            codeMissing = true;
            codeField.forceActiveFocus();
            return;
        }
        controller.submitSetupCode();
    }

    function escaped(text: string): string {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

    objectName: "pairingScreen"
    spacing: 0

    PanelHeading {
        Layout.fillWidth: true
        Layout.bottomMargin: 18
        title: "Connect your account"
        description: "Sign in with your Ondrake account to let this computer respond to your stream controls. Your browser opens for approval."
    }

    NoticeBox {
        objectName: "noticeBox"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        visible: screen.controller.session.noticeText.length > 0
        text: screen.controller.session.noticeText
    }

    NoticeBox {
        objectName: "signInNotice"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        visible: screen.signingIn
        textFormat: Text.StyledText
        text: (screen.addressToOpen.length > 0
               ? "No browser could be opened here. Open this address in a browser on any device to approve this computer"
               : "Waiting for approval in your browser")
              + (screen.controller.signIn.userCode.length > 0
                 ? " — confirm the code <b>" + screen.escaped(screen.controller.signIn.userCode)
                   + "</b> matches."
                 : ".")
    }

    // The sign-in address to open by hand, selectable and with a copy button.
    RowLayout {
        objectName: "signInAddressRow"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        visible: screen.signingIn && screen.addressToOpen.length > 0
        spacing: 8

        TextEdit {
            id: addressField

            // The address went to the clipboard; the button says so.
            property bool copied: false

            objectName: "signInAddress"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            color: Theme.textPrimary
            selectionColor: Theme.selection
            selectedTextColor: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontPx(0.8)
            text: screen.addressToOpen
            onTextChanged: copied = false
        }

        PillButton {
            objectName: "copySignInAddressButton"
            Layout.alignment: Qt.AlignVCenter
            variant: "secondary"
            compact: true
            text: addressField.copied ? "Copied" : "Copy"
            onClicked: {
                addressField.selectAll();
                addressField.copy();
                addressField.deselect();
                addressField.copied = true;
            }
        }
    }

    PillButton {
        objectName: "cancelSignInButton"
        Layout.fillWidth: true
        visible: screen.signingIn
        variant: "secondary"
        text: "Cancel"
        onClicked: screen.controller.cancelSignIn()
    }

    PillButton {
        objectName: "signInButton"
        Layout.fillWidth: true
        visible: !screen.signingIn
        variant: "primary"
        text: "Sign in with Ondrake"
        onClicked: screen.controller.startDeviceSignIn()
    }

    LinkButton {
        objectName: "setupCodeToggle"
        Layout.fillWidth: true
        visible: !screen.signingIn
        text: screen.controller.showSetupCodeForm ? "Hide setup code option"
                                                  : "Use a setup code instead"
        onClicked: screen.controller.showSetupCodeForm = !screen.controller.showSetupCodeForm
    }

    ColumnLayout {
        objectName: "setupCodeForm"
        Layout.fillWidth: true
        Layout.topMargin: 12
        visible: !screen.signingIn && screen.controller.showSetupCodeForm
        spacing: 0

        FieldGroup {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            label: "Setup code"

            InputField {
                id: codeField
                objectName: "setupCodeField"
                Layout.fillWidth: true
                placeholderText: "e.g. 192847"
                Accessible.name: "Setup code"
                inputMethodHints: Qt.ImhDigitsOnly
                text: screen.controller.session.setupCode
                // Only digits, at most six: what is typed or pasted keeps its digits, so that
                // " 133436" or "133 436" reads as 133436 rather than losing a digit to the limit.
                onTextEdited: {
                    const digits = text.replace(/[^0-9]/g, "").slice(0, 6);
                    if (digits !== text)
                        text = digits;
                    screen.controller.session.setupCode = digits;
                }
                onAccepted: screen.submitSetupCode()
            }

            UiText {
                objectName: "setupCodeHint"
                Layout.fillWidth: true
                visible: screen.codeMissing && screen.controller.session.setupCode.length === 0
                size: 0.78
                color: Theme.error
                wrapMode: Text.Wrap
                text: "Enter the setup code from your Zude dashboard."
            }
        }

        PillButton {
            objectName: "finishSetupButton"
            Layout.fillWidth: true
            variant: "secondary"
            text: "Finish setup"
            onClicked: screen.submitSetupCode()
        }
    }
}
