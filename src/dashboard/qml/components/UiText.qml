import QtQuick
import Ondrake.Dashboard

// Text in the page font. `size` is in rem; `lineHeightFactor` is a multiple of the font size
// (0 keeps the font's own line height).
Text {
    id: text

    property real size: 1
    property real lineHeightFactor: 0

    color: Theme.textPrimary
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontPx(size)
    lineHeightMode: lineHeightFactor > 0 ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: lineHeightFactor > 0 ? Theme.rem(size) * lineHeightFactor : 1
    textFormat: Text.PlainText

    // A fixed line height puts all the extra space under the glyphs; a browser splits it above
    // and below. Move the glyphs down by half of it.
    transform: Translate {
        y: text.lineHeightFactor > 0 ? Math.max(0, (text.lineHeight - metrics.height) / 2) : 0
    }

    FontMetrics {
        id: metrics
        font: text.font
    }
}
