import QtQuick
import Ondrake.Dashboard

// The three wizard dots: connect OBS, link the account, run.
Row {
    id: steps

    required property string stage

    objectName: "wizardSteps"
    spacing: 8

    WizardDot {
        objectName: "wizardDot1"
        active: steps.stage !== "loading"
    }

    WizardDot {
        objectName: "wizardDot2"
        active: steps.stage === "pairing" || steps.stage === "connected"
    }

    WizardDot {
        objectName: "wizardDot3"
        active: steps.stage === "connected"
    }
}
