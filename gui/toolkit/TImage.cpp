#include "toolkit/TImage.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "base/Parallel.h"
#include "bitmap/PixelConversion.h"
#include "bitmap/TCanvas.h"
#include "files/PartialPicture.h"
#include "toolkit/ScreenProfile.h"

TImage::TImage(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    picture_.SetOnChange([this](const TRect& r) { PictureChanged(r); });
    // A picture with a profile is shown through the screen's: painted again when it changes.
    OnScreenProfileChange(this, [this] {
        if (picture_.Meta() && !picture_.Meta()->Profile().empty())
            update();
    });
}

TImage::~TImage() {
    picture_.SetOnChange(nullptr);
}

TCanvas& TImage::Canvas() {
    if (picture_.Empty()) {
        picture_.Allocate(width(), height(), pf24bit, false);
        for (int y = 0; y < picture_.Height(); ++y)
            std::fill_n(picture_.ScanLine(y), picture_.Stride(), 0xFF);
    }
    return picture_.Canvas();
}

void TImage::SetAutoSize(bool on) {
    autoSize_ = on;
    if (autoSize_ && !picture_.Empty())
        resize(picture_.Width(), picture_.Height());
}

void TImage::SetStretch(bool on) {
    if (stretch_ != on) {
        stretch_ = on;
        update();
    }
}

void TImage::SetTransparent(bool on) {
    if (transparent_ != on) {
        transparent_ = on;
        update();
    }
}

QRect TImage::DestRect() const {
    if (stretch_)
        return rect();
    return QRect(0, 0, picture_.Width(), picture_.Height());
}

QRect TImage::PictureToView(const TRect& r) const {
    if (picture_.Empty())
        return rect();
    QRect d = DestRect();
    const double sx = double(d.width()) / picture_.Width();
    const double sy = double(d.height()) / picture_.Height();
    int x0 = int(std::floor(r.Left * sx)) - 1, y0 = int(std::floor(r.Top * sy)) - 1;
    int x1 = int(std::ceil(r.Right * sx)) + 1, y1 = int(std::ceil(r.Bottom * sy)) + 1;
    return QRect(QPoint(x0, y0), QPoint(x1, y1)).intersected(rect());
}

void TImage::PictureChanged(const TRect& r) {
    const bool resized = picture_.Width() != lastWidth_ || picture_.Height() != lastHeight_;
    colour_.Changed(resized ? TRect{} : r);
    lastWidth_ = picture_.Width();
    lastHeight_ = picture_.Height();
    if (resized) {
        if (autoSize_ && !picture_.Empty())
            resize(picture_.Width(), picture_.Height());
        update();
        emit PictureResized();
        return;
    }
    if (r.IsEmpty())
        update();
    else
        update(PictureToView(r));
}

namespace {

// Mixes each shown pixel of a pf32bit row (o, as 0xFFRRGGBB) with the checkerboard by the
// alpha of the picture pixel it shows. x0 and y are the device pixel of o[0] from the
// picture's top-left corner; the squares are 8 view pixels wide.
void OverCheckerboard(const std::uint8_t* row, const int* srcX, int n, int x0, int y, qreal dpr,
                      std::uint32_t* o) {
    const double square = 8.0 * dpr;
    const int band = int(y / square) & 1;
    for (int i = 0; i < n; ++i) {
        const unsigned a = row[std::int64_t(srcX[i]) * 4 + 3];
        if (a == 0xFF)
            continue;
        const unsigned paper = ((int((x0 + i) / square) & 1) ^ band) ? 0xCC : 0xFF;
        const std::uint32_t c = o[i];
        std::uint32_t mixed = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const unsigned v = (c >> shift) & 0xFF;
            mixed |= ((v * a + paper * (255u - a) + 127u) / 255u) << shift;
        }
        o[i] = mixed;
    }
}

} // namespace

void TImage::ShowPartial(const TPartialPicture* partial) {
    partial_ = partial;
    partialSized_ = false;
    partialShown_ = 0;
    sizeBeforePartial_ = size();
    if (!partialTimer_) {
        partialTimer_ = new QTimer(this);
        // A few milliseconds between looks: the rows of a window's height of a photo take
        // about as long to decode.
        partialTimer_->setInterval(4);
        connect(partialTimer_, &QTimer::timeout, this, [this] { FollowPartial(); });
    }
    partialTimer_->start();
}

void TImage::EndPartial() {
    if (!partial_)
        return;
    partialTimer_->stop();
    const bool sized = partialSized_;
    partial_ = nullptr;
    partialSized_ = false;
    if (sized) {
        if (autoSize_ && !picture_.Empty())
            resize(picture_.Width(), picture_.Height());
        else
            resize(sizeBeforePartial_);
        update();
    }
}

void TImage::FollowPartial() {
    if (!partial_ || !partial_->Published())
        return;
    int w = 0, h = 0;
    partial_->Read([&](const TPartialPicture::TRows& rows) {
        w = rows.Width;
        h = rows.Height;
    });
    if (w <= 0 || h <= 0)
        return;
    const int done = partial_->Done();
    if (!partialSized_) {
        partialSized_ = true;
        partialShown_ = done;
        resize(w, h);
        update();
        return;
    }
    if (done > partialShown_) {
        // Rows of the widget (at natural size, one a row), with a row's margin for rounding.
        update(QRect(0, partialShown_ - 1, w, done - partialShown_ + 2));
        partialShown_ = done;
    }
    if (done >= h)
        partialTimer_->stop();
}

// With PICTAVO_LOG_PAINTS set, the first paint of a picture's rows and the first of all of
// them are told on standard error with the time of the monotonic clock, for timing the
// program's start from outside.
void TImage::NotePainted(int rows, int height) {
    static const bool log = !qEnvironmentVariableIsEmpty("PICTAVO_LOG_PAINTS");
    if (!log || paintsLogged_ >= 2 || rows <= 0)
        return;
    const bool whole = rows >= height;
    if (paintsLogged_ == 1 && !whole)
        return;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    for (; paintsLogged_ < (whole ? 2 : 1); ++paintsLogged_)
        std::fprintf(stderr, "pictavo: %s painted at %ld.%06ld\n",
                     paintsLogged_ == 0 ? "first rows" : "whole picture", long(t.tv_sec),
                     long(t.tv_nsec / 1000));
}

// The rows of the picture being read that are complete, at natural size; the rest is the
// window's face. False when no rows are published yet.
bool TImage::PaintPartial(QPaintEvent* event) {
    bool painted = false;
    partial_->Read([&](const TPartialPicture::TRows& rows) {
        if (!rows.Bits)
            return;
        painted = true;
        const QRect exposed = event->rect().intersected(QRect(0, 0, rows.Width, rows.Height));
        if (exposed.isEmpty())
            return;
        const qreal dpr = devicePixelRatioF();
        const int outW = std::max(1, int(std::ceil(exposed.width() * dpr)));
        const int outH = std::max(1, int(std::ceil(exposed.height() * dpr)));
        std::vector<int> srcX(outW);
        for (int i = 0; i < outW; ++i)
            srcX[i] = std::clamp(int(exposed.left() + (i + 0.5) / dpr), 0, rows.Width - 1);
        std::uint32_t lut[256];
        if (rows.Format == pf8bit)
            FillColourTable(GreyPalette(), lut);
        const std::uint32_t face = palette().color(QPalette::Window).rgb() | 0xFF000000u;
        QImage out(outW, outH, QImage::Format_ARGB32);
        int shownRows = 0;
        for (int j = 0; j < outH; ++j) {
            const int sy = std::clamp(int(exposed.top() + (j + 0.5) / dpr), 0, rows.Height - 1);
            auto* o = reinterpret_cast<std::uint32_t*>(out.scanLine(j));
            if (sy < rows.Done) {
                SampledRowToArgb(rows.Format, rows.Bits + sy * rows.Stride, srcX.data(), outW, lut,
                                 o);
                shownRows = std::max(shownRows, sy + 1);
            } else {
                std::fill_n(o, outW, face);
            }
        }
        out.setDevicePixelRatio(dpr);
        QPainter painter(this);
        painter.drawImage(exposed.topLeft(), out);
        NotePainted(rows.Done >= rows.Height ? rows.Height : shownRows, rows.Height);
    });
    return painted;
}

void TImage::paintEvent(QPaintEvent* event) {
    if (partial_ && partialSized_ && PaintPartial(event))
        return;
    if (picture_.Empty())
        return;
    const QRect dest = DestRect();
    const QRect exposed = event->rect().intersected(dest);
    if (exposed.isEmpty() || dest.width() <= 0 || dest.height() <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    const int outW = std::max(1, int(std::ceil(exposed.width() * dpr)));
    const int outH = std::max(1, int(std::ceil(exposed.height() * dpr)));
    const double destW = dest.width() * dpr, destH = dest.height() * dpr;
    const int pw = picture_.Width(), ph = picture_.Height();

    // Nearest source pixel of each device pixel of the exposed part.
    std::vector<int> srcX(outW);
    for (int i = 0; i < outW; ++i) {
        double dx = (exposed.left() - dest.left()) * dpr + i + 0.5;
        srcX[i] = std::clamp(int(dx * pw / destW), 0, pw - 1);
    }
    QImage out(outW, outH, QImage::Format_ARGB32);
    const TPixelFormat pf = picture_.PixelFormat();
    const TBitmap& pic = picture_; // const access: painting is no write
    const bool managed = colour_.Follow(pic, int(QGuiApplication::screens().indexOf(screen())));
    if (colour_.Note() != note_) {
        note_ = colour_.Note();
        // Told after the paint, so that the receiver may change widgets freely.
        QMetaObject::invokeMethod(
            this, [this, note = note_] { emit ColourNote(note); }, Qt::QueuedConnection);
    }
    std::uint32_t lut[256];
    if (pf == pf8bit && managed) {
        std::memcpy(lut, colour_.Palette(pic), sizeof lut);
    } else if (pf == pf8bit) {
        FillColourTable(pic.Palette(), lut);
    }
    // The colour of the bottom-left pixel as shown, for the transparent mode.
    std::uint32_t key = pic.PixelColor(0, ph - 1) | 0xFF000000u;
    if (managed && transparent_)
        key = pf == pf8bit ? lut[pic.ScanLine(ph - 1)[0]]
                           : colour_.Tile(pic, 0, (ph - 1) >> 6)[((ph - 1) & 63) << 6];
    auto rowOf = [&](int j) {
        double dy = (exposed.top() - dest.top()) * dpr + j + 0.5;
        return std::clamp(int(dy * ph / destH), 0, ph - 1);
    };
    // Zoomed out, the view shows fewer pixels than the picture has: just the pixels shown are
    // converted, each paint, instead of every tile they are taken from. At 100 % and above
    // the converted tiles are kept for the next paint.
    const bool converted = managed && pf != pf8bit; // colour pixels through the profile
    const bool sampled = converted && destW < pw && destH < ph;
    const bool fromTiles = converted && !sampled;
    const TViewColour::TPixelTransform* transform = sampled ? colour_.PixelTransform(pf) : nullptr;
    const int bpp = BytesPerPixel(pf);
    // A picture with alpha shows over a light checkerboard, fixed to the view, so that its
    // transparent parts are seen as such and not in the colours they hide.
    const bool alpha = pf == pf32bit && !pic.Storage().NoAlpha;
    const int firstX = int(std::lround((exposed.left() - dest.left()) * dpr));
    const int firstY = int(std::lround((exposed.top() - dest.top()) * dpr));
    if (fromTiles)
        colour_.Prepare(pic, srcX[0] >> 6, srcX[std::size_t(outW) - 1] >> 6, rowOf(0) >> 6,
                        rowOf(outH - 1) >> 6);
    // The rows of the exposed part are shared over the threads in strips; every strip reads
    // only the picture, the colour table and converted tiles, and writes its own rows.
    std::uint8_t* outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    const int strips = PiecesFor(std::int64_t(outW) * outH * 4, outH);
    const TWorkScope untracked(nullptr); // painting is no part of any long work
    ForEachRowStrip(outH, strips, [&](int first, int end) {
        std::vector<std::uint8_t> shown(sampled ? std::size_t(outW) * std::size_t(bpp) : 0);
        for (int j = first; j < end; ++j) {
            const int sy = rowOf(j);
            auto* o = reinterpret_cast<std::uint32_t*>(outBits + j * outStride);
            if (sampled) {
                // The row's shown pixels side by side, converted straight into the row.
                const std::uint8_t* row = pic.ScanLine(sy);
                for (int i = 0; i < outW; ++i)
                    std::memcpy(&shown[std::size_t(i) * std::size_t(bpp)],
                                row + std::int64_t(srcX[std::size_t(i)]) * bpp, std::size_t(bpp));
                std::fill_n(o, outW, 0xFF000000u);
                TViewColour::ConvertPixels(transform, shown.data(), bpp, o, outW);
            } else if (fromTiles) {
                // Converted tiles, one at a time along the row.
                const int ty = sy >> 6, inTile = (sy & 63) << 6;
                int tx = -1;
                const std::uint32_t* tile = nullptr;
                for (int i = 0; i < outW; ++i) {
                    const int sx = srcX[std::size_t(i)];
                    if ((sx >> 6) != tx) {
                        tx = sx >> 6;
                        tile = colour_.Converted(tx, ty) + inTile;
                    }
                    o[i] = tile[sx & 63];
                }
            } else {
                SampledRowToArgb(pf, pic.ScanLine(sy), srcX.data(), outW, lut, o);
            }
            if (alpha)
                OverCheckerboard(pic.ScanLine(sy), srcX.data(), outW, firstX, firstY + j, dpr, o);
            if (transparent_)
                for (int i = 0; i < outW; ++i)
                    if (o[i] == key)
                        o[i] = 0;
        }
    });
    out.setDevicePixelRatio(dpr);
    QPainter painter(this);
    painter.drawImage(exposed.topLeft(), out);
    NotePainted(ph, ph);
}

void TImage::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    emit MouseDown(e->button(), e->modifiers(), p.x(), p.y());
}

void TImage::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    emit MouseMove(e->modifiers(), p.x(), p.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    emit MouseUp(e->button(), e->modifiers(), p.x(), p.y());
}
