/*
 * Measures lines of text and draws them into a bitmap. The glyphs are first painted white into a
 * transparent image of their own, and the alpha of that image then serves as coverage by which the
 * colour is written into the target's pixels, so the painter never touches the picture itself.
 * Measuring and drawing build their font in the same helper, and drawing takes its box from the
 * measured bounds.
 */
#include "bitmap/TextRender.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

#include "bitmap/PenPixel.h"

namespace {

// The size is clamped to 1..1000 because Qt rejects a pixel size of zero or less and would keep
// the font's default size.
QFont FontOf(const TTextStyle& style, bool antialias) {
    QFont f(QString::fromStdString(style.Family));
    f.setPixelSize(std::clamp(style.PixelSize, 1, 1000));
    f.setStyleStrategy(antialias ? QFont::PreferAntialias : QFont::NoAntialias);
    return f;
}

} // namespace

TRect TextBounds(const TTextStyle& style, const std::vector<std::string>& lines, int x, int y) {
    // No bitmap is known here, so the measure is that of the antialiased font, also for text that
    // ends up on a palette picture.
    const QFontMetrics fm(FontOf(style, true));
    int w = 0;
    for (const std::string& line : lines)
        w = std::max(w, fm.horizontalAdvance(QString::fromStdString(line)));
    // An empty list still counts as one line, which gives a caret-high box of no width.
    const int n = std::max<int>(1, int(lines.size()));
    return TRect{x, y, x + w, y + n * fm.lineSpacing()};
}

void DrawText(TBitmap& target, int x, int y, const std::vector<std::string>& lines,
              const TTextStyle& style, TColor colour) {
    if (target.Empty())
        return;
    const bool palette = target.PixelFormat() == pf8bit;
    const QFont font = FontOf(style, !palette);
    const QFontMetrics fm(font);
    // Glyphs may reach a little beyond their advance (italics, overhangs): a margin of a few
    // pixels around the box keeps them whole.
    const int margin = std::max(2, fm.height() / 4);
    const TRect box = TextBounds(style, lines, x, y);
    const TRect drawn{box.Left - margin, box.Top - margin, box.Right + margin, box.Bottom + margin};
    // The mask has the size of drawn while the loops run over area only: text at a negative
    // position keeps its full mask, and its hidden part is just not read.
    const TRect area = drawn.Intersected(TRect{0, 0, target.Width(), target.Height()});
    if (area.IsEmpty() || lines.empty())
        return;
    // The coverage of the glyphs, as the alpha of white text on nothing.
    QImage mask(drawn.Width(), drawn.Height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and leftover alpha would show as coverage.
    mask.fill(Qt::transparent);
    {
        // The inner block ends the painter before the mask's pixels are read.
        QPainter p(&mask);
        p.setRenderHint(QPainter::TextAntialiasing, !palette);
        p.setFont(font);
        p.setPen(Qt::white);
        for (std::size_t i = 0; i < lines.size(); ++i)
            p.drawText(margin, margin + fm.ascent() + int(i) * fm.lineSpacing(),
                       QString::fromStdString(lines[i]));
    }
    const PixelValue v = ValueFor(target, pmCopy, colour);
    const int bpp = BytesPerPixel(target.PixelFormat());
    const bool alpha = target.PixelFormat() == pf32bit && !target.Storage().NoAlpha;
    TPixelWriter writer(target);
    std::uint8_t* row = writer.Take(area);
    for (int py = area.Top; py < area.Bottom; ++py, row += writer.Stride()) {
        const auto* cover = reinterpret_cast<const QRgb*>(mask.constScanLine(py - drawn.Top));
        for (int px = area.Left; px < area.Right; ++px) {
            const int a = qAlpha(cover[px - drawn.Left]);
            if (a == 0)
                continue;
            // The pointer stands for column 0 of the row, so px is a picture column here, whereas
            // the mask is indexed from drawn.Left.
            std::uint8_t* d = row + std::ptrdiff_t{px} * bpp;
            if (palette) {
                // A palette index can't be blended, so a pixel is either taken whole, from half
                // coverage up, or left.
                if (a >= 128)
                    d[0] = v.bytes[0];
                continue;
            }
            // Adding 127 rounds to nearest: 200 over 100 at a = 128 gives (25600 + 12700 + 127) /
            // 255 = 150.
            for (int c = 0; c < 3; ++c)
                d[c] = std::uint8_t((v.bytes[c] * a + d[c] * (255 - a) + 127) / 255);
            // Coverage adds to the alpha already there: 128 over 128 gives 128 + 64 = 192. Without
            // alpha in use the fourth byte stays as it was.
            if (bpp == 4)
                d[3] = alpha ? std::uint8_t(a + (d[3] * (255 - a) + 127) / 255) : d[3];
        }
    }
}
