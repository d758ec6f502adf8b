// The canvas draws outlines piece by piece near their path, skipping their inside; the pixels
// must be exactly those of painting the figure over the whole picture at once. (One-pixel
// pens are left out: the painter's cosmetic lines change where a piece clips them, so the
// canvas keeps their long-standing pieces.)
#include <QImage>
#include <QPainter>

#include <random>

#include "bitmap/TCanvas.h"
#include "support/FormsFixture.h"

namespace {

enum class Kind { Line, Rectangle, Ellipse };

struct Figure {
    Kind kind;
    int x1, y1, x2, y2;
    int width;
    TPenStyle style;
};

std::ostream& operator<<(std::ostream& os, const Figure& f) {
    return os << int(f.kind) << " (" << f.x1 << "," << f.y1 << ")-(" << f.x2 << "," << f.y2
              << ") width " << f.width << " style " << int(f.style);
}

// The figure painted over the whole picture in one go, the canvas's way: a one-pixel pen is
// cosmetic with the canvas's dash lengths, a wider pen solid with round caps; closed figures
// run through the centres of their outermost pixels; nothing beyond half the pen and two
// pixels outside the corners.
void PaintWhole(TBitmap& b, const Figure& f) {
    const int left = std::min(f.x1, f.x2), right = std::max(f.x1, f.x2);
    const int top = std::min(f.y1, f.y2), bottom = std::max(f.y1, f.y2);
    if (f.kind != Kind::Line && (right - left < 1 || bottom - top < 1))
        return;
    const int w = std::max(1, f.width);
    QImage mask(b.Width(), b.Height(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        QPen pen(Qt::black);
        if (w <= 1) {
            pen.setWidth(0);
            const QList<qreal> dashes[] = {{}, {18, 6}, {3, 3}, {9, 6, 3, 6}};
            if (f.style != psSolid)
                pen.setDashPattern(dashes[f.style]);
        } else {
            pen.setWidth(w);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(f.kind == Kind::Rectangle ? Qt::MiterJoin : Qt::RoundJoin);
        }
        p.setPen(pen);
        const QRectF box(left, top, right - left - 1, bottom - top - 1);
        if (f.kind == Kind::Line)
            p.drawLine(QPoint(f.x1, f.y1), QPoint(f.x2, f.y2));
        else if (f.kind == Kind::Rectangle)
            p.drawRect(box);
        else
            p.drawEllipse(box);
    }
    const int reach = w / 2 + 2;
    const int extra = f.kind == Kind::Line ? 1 : 0;
    for (int y = std::max(0, top - reach); y < std::min(b.Height(), bottom + extra + reach); ++y) {
        std::uint8_t* row = b.ScanLine(y);
        const uchar* m = mask.constScanLine(y);
        for (int x = std::max(0, left - reach); x < std::min(b.Width(), right + extra + reach); ++x)
            if (m[x])
                row[x] = 0;
    }
}

void PaintWithCanvas(TBitmap& b, const Figure& f) {
    TCanvas& c = b.Canvas();
    c.Pen = TPen{pmBlack, f.style, f.width, clBlack};
    c.Brush.Style = bsClear;
    if (f.kind == Kind::Line) {
        c.MoveTo(f.x1, f.y1);
        c.LineTo(f.x2, f.y2);
    } else if (f.kind == Kind::Rectangle) {
        c.Rectangle(f.x1, f.y1, f.x2, f.y2);
    } else {
        c.Ellipse(f.x1, f.y1, f.x2, f.y2);
    }
}

void ExpectSame(const Figure& f, int w, int h) {
    TBitmap whole, pieces;
    whole.Allocate(w, h, pf8bit);
    whole.SetPalette(GreyPalette());
    for (int y = 0; y < h; ++y)
        std::fill_n(whole.ScanLine(y), whole.Stride(), std::uint8_t(200));
    pieces.Assign(whole);
    PaintWhole(whole, f);
    PaintWithCanvas(pieces, f);
    EXPECT_TRUE(SameBitmap(pieces, whole)) << f;
}

class ShapeCoverageTest : public ::testing::TestWithParam<Figure> {};

TEST_P(ShapeCoverageTest, PiecesEqualTheWholeFigure) {
    ExpectSame(GetParam(), 1500, 1100);
}

INSTANTIATE_TEST_SUITE_P(Figures, ShapeCoverageTest,
                         ::testing::Values(
                             // Large outlines whose inside is skipped, with every pen.
                             Figure{Kind::Ellipse, 40, 30, 1460, 1070, 8, psSolid},
                             Figure{Kind::Ellipse, 1460, 1070, 40, 30, 6, psSolid},
                             Figure{Kind::Rectangle, 40, 30, 1460, 1070, 2, psSolid},
                             Figure{Kind::Line, 40, 30, 1460, 1070, 8, psSolid},
                             Figure{Kind::Rectangle, 40, 30, 1460, 1070, 2, psDash},
                             Figure{Kind::Line, 700, 5, 703, 1095, 4, psSolid},
                             Figure{Kind::Line, 10, 500, 1490, 501, 2, psSolid},
                             Figure{Kind::Ellipse, 10, 540, 1490, 543, 2, psSolid},
                             Figure{Kind::Ellipse, 40, 30, 1460, 1070, 2, psSolid},
                             // Flat and narrow ellipses, where the curve is steepest at the ends.
                             Figure{Kind::Ellipse, 10, 540, 1490, 552, 8, psSolid},
                             Figure{Kind::Ellipse, 745, 5, 752, 1095, 6, psSolid},
                             // Reaching far past the picture's edges.
                             Figure{Kind::Ellipse, -3000, -2000, 1600, 1200, 8, psSolid},
                             Figure{Kind::Rectangle, -50, -60, 1550, 1150, 4, psSolid},
                             Figure{Kind::Line, -4000, -1000, 5000, 2000, 2, psSolid},
                             // Small and degenerate ones.
                             Figure{Kind::Ellipse, 100, 100, 101, 101, 8, psSolid},
                             Figure{Kind::Rectangle, 100, 100, 103, 102, 8, psSolid},
                             Figure{Kind::Line, 100, 100, 100, 100, 8, psSolid}));

// Random figures of every kind and pen on a picture that is not a multiple of the pieces.
TEST(ShapeCoverage, RandomFiguresEqualTheWholeFigure) {
    std::mt19937 rng(11);
    auto coord = [&](int n) { return int(rng() % unsigned(n + 400)) - 200; };
    const int widths[] = {2, 3, 4, 6, 8, 12};
    for (int i = 0; i < 150; ++i) {
        Figure f{Kind(rng() % 3), coord(901),        coord(637),          coord(901),
                 coord(637),      widths[rng() % 6], TPenStyle(rng() % 4)};
        if (rng() % 4 == 0) // thin ones
            f.y2 = f.y1 + int(rng() % 7);
        if (f.width <= 1)
            f.width = 2 + int(rng() % 7);
        ExpectSame(f, 901, 637);
        if (HasFailure())
            break;
    }
}

} // namespace
