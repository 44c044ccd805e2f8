pragma Singleton
import QtQuick

// The dashboard's one look: colours, type, sizes and timings shared by every screen.
QtObject {
    id: theme

    // Colours.
    readonly property color bg: "#0B0C10"
    readonly property color bgSubtle: "#111214"
    readonly property color surface: "#141416"
    readonly property color border: "#2A2A2E"
    readonly property color textPrimary: "#F5F0E8"
    readonly property color textSecondary: "#9B9890"
    readonly property color textMuted: "#6B6860"
    readonly property color accent: "#5CB88A"
    readonly property color accentHover: "#4A9E72"
    readonly property color accentSubtle: Qt.rgba(92 / 255, 184 / 255, 138 / 255, 0.12)
    readonly property color success: "#5CB88A"
    readonly property color error: "#E05252"
    readonly property color signalGreen: success
    readonly property color white: "#FFFFFF"

    // Colours of single elements (Qt writes alpha first: #AARRGGBB).
    readonly property color panelBackground: "#db141416"
    readonly property color errorBoxBackground: "#12b91c1c"
    readonly property color errorBoxBorder: Qt.rgba(185 / 255, 28 / 255, 28 / 255, 0.18)
    readonly property color accentBorder: Qt.rgba(92 / 255, 184 / 255, 138 / 255, 0.18)
    readonly property color accentRule: Qt.rgba(92 / 255, 184 / 255, 138 / 255, 0.14)
    readonly property color fieldHalo: "#1f5cb88a"
    readonly property color litHalo: "#245cb88a"
    readonly property color guideToggleHoverBorder: "#595cb88a"
    readonly property color dangerBackground: "#0fb91c1c"
    readonly property color dangerBackgroundHover: "#1ab91c1c"
    readonly property color dangerBorder: "#29b91c1c"
    readonly property color progressTrack: "#295cb88a"
    readonly property color toggleOnBorder: "#665cb88a"
    readonly property color selection: Qt.rgba(92 / 255, 184 / 255, 138 / 255, 0.35)

    // Type. Sizes are given in rem: 1 rem is the base font size.
    readonly property real remPx: 16
    function rem(value: real): real {
        return value * remPx;
    }
    // Fonts take whole pixels.
    function fontPx(value: real): int {
        return Math.round(value * remPx);
    }

    // Geist ships with the program; without it the system UI font is used.
    readonly property FontLoader geistRegular: FontLoader { source: "Geist-Regular.ttf" }
    readonly property FontLoader geistMedium: FontLoader { source: "Geist-Medium.ttf" }
    readonly property FontLoader geistSemiBold: FontLoader { source: "Geist-SemiBold.ttf" }
    readonly property FontLoader geistBold: FontLoader { source: "Geist-Bold.ttf" }
    readonly property string fontFamily: geistRegular.status === FontLoader.Ready
                                         ? geistRegular.name : systemFontFamily
    // The application font is the system UI font. (Qt.application has "font" in Qt Quick; the
    // linter only knows the QtQml type.)
    readonly property string systemFontFamily: Qt.application.font.family // qmllint disable
    // Weight 650 is drawn with the next heavier face.
    readonly property int weight650: Font.Bold

    // Motion: "ease" is the cubic Bézier (0.25, 0.1, 0.25, 1).
    readonly property int fast: 150
    readonly property int base: 250
    readonly property int fadeIn: 350
    readonly property var ease: [0.25, 0.1, 0.25, 1.0, 1.0, 1.0]

    // Shapes and layout.
    readonly property real pill: 9999
    readonly property real containerMaxWidth: 460
    readonly property real narrowWidth: 480
}
