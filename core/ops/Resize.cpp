// Resize: a separable convolution, first along the rows into a float picture of the new width,
// then down the columns into the new height. Each new pixel's centre maps to
// (x + 0.5) * source / result in the source, where the filter is centred; when shrinking, the
// filter is stretched by the reduction, so every source pixel contributes and nothing aliases.
// Taps beyond the edges take the edge pixel. Each result sample is the floor of its sum + 0.5,
// clamped to 0 to 255. With alpha the colours are filtered premultiplied by it, so transparent
// pixels lend no colour to their neighbours. Each sample is summed in one fixed order whatever
// the threads, so the result does not depend on their number.

#include "base/Exception.h"
#include "base/Parallel.h"
#include "bitmap/PixelConversion.h"
#include "ops/ByteRaster.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace picture_bands;

namespace {

// The limit at 0 is given outright because 0 / 0 would be NaN and spoil the whole sum of weights
// in TapsFor. A tap lies at exactly 0 whenever a result centre meets a source centre, as it does
// for every pixel when a side keeps its length.
double Sinc(double x) {
    if (x == 0)
        return 1;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// The filter's value at distance x (in source pixels at full scale), and its radius.
double FilterAt(TResizeFilter filter, double x) {
    x = std::fabs(x);
    switch (filter) {
    case rfBilinear:
        return x < 1 ? 1 - x : 0;
    case rfBicubic: { // Catmull-Rom: a = -0.5
        const double a = -0.5;
        // At distances 0.5 and 1.5 the two pieces give 0.5625 and -0.0625, so four taps around a
        // midpoint sum to 2 * 0.5625 - 2 * 0.0625 = 1. The negative weights sharpen edges but can
        // carry a sum below 0 or above 255, which Level clamps.
        if (x < 1)
            return ((a + 2) * x - (a + 3)) * x * x + 1;
        if (x < 2)
            return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
        return 0;
    }
    case rfLanczos:
        return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
    default:
        return 0;
    }
}

// These must match the distances at which FilterAt falls to 0: a smaller radius would cut taps
// off, a larger one only adds zeros that TapsFor drops.
double FilterRadius(TResizeFilter filter) {
    return filter == rfBilinear ? 1 : filter == rfBicubic ? 2 : 3;
}

// For each result position: its taps' source positions and weights (summing to 1).
struct TTaps {
    // The taps of position x are the entries First[x] to First[x] + Count[x] - 1 of Source and
    // Weight. A source position can occur several times among them, near an edge.
    std::vector<int> First;  // per result position: its first tap
    std::vector<int> Count;  // its number of taps
    std::vector<int> Source; // per tap
    std::vector<float> Weight;
};

// Halving 4 pixels to 2 with bilinear: scale and stretch are 2, and result 0 has its centre at 1.
// Pixels -1, 0, 1 and 2 get 0.25, 0.75, 0.75 and 0.25, divided by their sum 2. Pixel -1 is read as
// pixel 0, which so counts 0.125 + 0.375 = 0.5.
TTaps TapsFor(int from, int to, TResizeFilter filter) {
    TTaps t;
    const double scale = double(from) / to;
    // When enlarging, the filter keeps its own width of at least one source pixel either side;
    // shrunk with the scale it could fall between two source centres and find no tap.
    const double stretch = std::max(scale, 1.0);
    const double support = FilterRadius(filter) * stretch;
    std::vector<double> w;
    for (int x = 0; x < to; ++x) {
        const double centre = (x + 0.5) * scale;
        const int lo = int(std::floor(centre - support));
        const int hi = int(std::ceil(centre + support));
        w.clear();
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            const double v = FilterAt(filter, (i + 0.5 - centre) / stretch);
            w.push_back(v);
            sum += v;
        }
        t.First.push_back(int(t.Source.size()));
        int count = 0;
        for (int i = lo; i <= hi; ++i) {
            const double v = w[std::size_t(i - lo)];
            // The range lo to hi is rounded outwards, so its ends often lie outside the filter.
            // Dropping them leaves the sum as it was and saves work in every row.
            if (v == 0)
                continue;
            t.Source.push_back(std::clamp(i, 0, from - 1));
            // Sampled filter values need not sum to 1; dividing by their sum keeps a flat area at
            // its own level. The taps beyond the edges are in the sum too, since they are kept
            // with the edge pixel's position.
            t.Weight.push_back(float(v / sum));
            ++count;
        }
        t.Count.push_back(count);
    }
    return t;
}

// The clamp comes before the conversion, because converting a float outside the byte's range is
// undefined.
std::uint8_t Level(float v) {
    return std::uint8_t(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f));
}

// Copies whole pixels without mixing them, so it works on palette indices as well as on colours,
// and a palette picture needs no conversion.
void ResizeNearest(const TBitmap& source, TBitmap& result, int w, int h) {
    StartResult(source, result, w, h);
    const ConstByteRaster from = ConstRasterOf(source);
    const ByteRaster to = RasterOf(result);
    const int bpp = from.BytesPerPixel;
    std::vector<int> column(static_cast<std::size_t>(w));
    // This is (x + 0.5) * from.Width / w rounded down, in whole numbers: from 5 pixels to 2 it
    // picks 1 * 5 / 4 = 1 and 3 * 5 / 4 = 3. The products are 64-bit so that large sides do not
    // overflow.
    for (int x = 0; x < w; ++x)
        column[std::size_t(x)] = int(std::min<std::int64_t>(
            (std::int64_t{2} * x + 1) * from.Width / (std::int64_t{2} * w), from.Width - 1));
    WorkExpect(h);
    ForEachRowStrip(h, PiecesFor(to.RowBytes() * h, h), [&](int a, int b) {
        for (int y = a; y < b; ++y) {
            const int sy = int(std::min<std::int64_t>(
                (std::int64_t{2} * y + 1) * from.Height / (std::int64_t{2} * h), from.Height - 1));
            const std::uint8_t* s = from.Row(sy);
            std::uint8_t* d = to.Row(y);
            for (int x = 0; x < w; ++x)
                std::memcpy(d + std::ptrdiff_t{x} * bpp,
                            s + std::ptrdiff_t{column[std::size_t(x)]} * bpp, std::size_t(bpp));
        }
    });
    // The loop above writes just the pixels, so the bytes after them in each row are set here.
    ClearPadding(to);
}

} // namespace

// A side of 0 or less in size counts as left out. With both left out the size stays as it is; with
// one, it follows the other, rounded to the nearest: 640 x 480 at height 100 gives (2 * 640 * 100
// + 480) / 960 = 133. Very flat pictures keep at least 1 pixel.
void ResizedSize(int width, int height, const TResizeSize& size, int& newWidth, int& newHeight) {
    auto scaled = [](int side, int value, bool percent) {
        // Adding 50 rounds to the nearest: 50% of 333 is (16650 + 50) / 100 = 167.
        return percent ? int(std::max<std::int64_t>(1, (std::int64_t{side} * value + 50) / 100))
                       : value;
    };
    newWidth = size.Width > 0 ? scaled(width, size.Width, size.WidthPercent) : 0;
    newHeight = size.Height > 0 ? scaled(height, size.Height, size.HeightPercent) : 0;
    if (newWidth == 0 && newHeight == 0)
        newWidth = width, newHeight = height;
    else if (newWidth == 0)
        newWidth = int(std::max<std::int64_t>(1, (std::int64_t{2} * width * newHeight + height) /
                                                     (std::int64_t{2} * height)));
    else if (newHeight == 0)
        newHeight = int(std::max<std::int64_t>(1, (std::int64_t{2} * height * newWidth + width) /
                                                      (std::int64_t{2} * width)));
}

// The result must be another picture than the source, as it is allocated while the source's rows
// are still to be read; the overload for one picture goes through InPlace.
void ResizePicture(const TBitmap& source, TBitmap& result, int w, int h, TResizeFilter filter) {
    // This relies on rfLanczos being the last of the filters.
    if (filter > rfLanczos)
        throw Exception("Resize: unknown filter " + std::to_string(int(filter)));
    if (w < 1 || h < 1)
        throw Exception("Resize: the size " + std::to_string(w) + " x " + std::to_string(h) +
                        " is empty");
    if (source.Empty()) {
        result.Assign(source);
        return;
    }
    if (filter == rfNearest) {
        CheckPictureSize(w, h, source.PixelFormat());
        ResizeNearest(source, result, w, h);
        return;
    }
    // A palette picture is filtered in its colours and becomes 24-bit.
    const TPixelFormat format = source.PixelFormat() == pf8bit ? pf24bit : source.PixelFormat();
    // The check takes the result's format, so a palette picture is measured at 3 bytes a pixel,
    // and it comes before the large buffers are allocated.
    CheckPictureSize(w, h, format);
    const bool alpha = format == pf32bit;
    const int channels = alpha ? 4 : 3;
    const ConstByteRaster from = ConstRasterOf(source);
    const int sw = from.Width, sh = from.Height;
    std::uint32_t colours[256];
    if (source.PixelFormat() == pf8bit)
        FillColourTable(source.Palette(), colours);
    // The taps depend on the position along one side alone, so one table serves all rows and
    // another all columns.
    const TTaps across = TapsFor(sw, w, filter);
    const TTaps down = TapsFor(sh, h, filter);

    result.Allocate(w, h, format, false);
    result.SetPalette({});
    result.SetStorage(source.Storage());
    result.SetMeta(source.Meta());
    const ByteRaster to = RasterOf(result);
    const std::size_t midRow = std::size_t(w) * channels;
    // The middle picture has the new width but still the source's height: 4000 rows reduced to
    // 1000 pixels of 3 channels take 48 million bytes.
    std::vector<float> mid(midRow * std::size_t(sh));
    // Both passes count: sh rows along, then h rows down.
    WorkExpect(std::int64_t{sh} + h);

    // Along the rows: source row y (as float samples, premultiplied with alpha) into mid row y.
    ForEachRowStrip(sh, PiecesFor(std::int64_t{sw} * channels * sh * 4, sh), [&](int a, int b) {
        std::vector<float> row(std::size_t(sw) * channels);
        for (int y = a; y < b; ++y) {
            const std::uint8_t* s = from.Row(y);
            if (source.PixelFormat() == pf8bit) {
                for (int x = 0; x < sw; ++x) {
                    const std::uint32_t c = colours[s[x]];
                    row[3 * std::size_t(x)] = float(c & 0xFF);
                    row[3 * std::size_t(x) + 1] = float(c >> 8 & 0xFF);
                    row[3 * std::size_t(x) + 2] = float(c >> 16 & 0xFF);
                }
            } else if (alpha) {
                for (int x = 0; x < sw; ++x) {
                    // Here a is the pixel's alpha and hides the strip's first row. The products
                    // are left at up to 255 * 255 = 65025, which a float holds exactly; dividing
                    // by the filtered alpha at the end brings them back to 0 to 255.
                    const float a = s[4 * x + 3];
                    row[4 * std::size_t(x)] = s[4 * x] * a;
                    row[4 * std::size_t(x) + 1] = s[4 * x + 1] * a;
                    row[4 * std::size_t(x) + 2] = s[4 * x + 2] * a;
                    row[4 * std::size_t(x) + 3] = a;
                }
            } else {
                for (int i = 0; i < 3 * sw; ++i)
                    row[std::size_t(i)] = s[i];
            }
            float* m = mid.data() + midRow * std::size_t(y);
            for (int x = 0; x < w; ++x) {
                const int first = across.First[std::size_t(x)];
                const int count = across.Count[std::size_t(x)];
                // The sums go into mid neither rounded nor clamped, so rounding happens once,
                // after the second pass.
                float acc[4] = {0, 0, 0, 0};
                for (int k = first; k < first + count; ++k) {
                    const float wt = across.Weight[std::size_t(k)];
                    const float* p =
                        row.data() + std::size_t(across.Source[std::size_t(k)]) * channels;
                    for (int c = 0; c < channels; ++c)
                        acc[c] += wt * p[c];
                }
                for (int c = 0; c < channels; ++c)
                    m[std::size_t(x) * channels + std::size_t(c)] = acc[c];
            }
        }
    });
    // Down the columns: mid rows into result row y.
    ForEachRowStrip(h, PiecesFor(std::int64_t(midRow) * h * 4, h), [&](int a, int b) {
        std::vector<float> acc(midRow);
        for (int y = a; y < b; ++y) {
            // The buffer serves all rows of the strip, so the previous row's sums must go first.
            std::fill(acc.begin(), acc.end(), 0.0f);
            const int first = down.First[std::size_t(y)];
            const int count = down.Count[std::size_t(y)];
            for (int k = first; k < first + count; ++k) {
                const float wt = down.Weight[std::size_t(k)];
                const float* m = mid.data() + midRow * std::size_t(down.Source[std::size_t(k)]);
                for (std::size_t i = 0; i < midRow; ++i)
                    acc[i] += wt * m[i];
            }
            std::uint8_t* d = to.Row(y);
            if (!alpha) {
                for (std::size_t i = 0; i < midRow; ++i)
                    d[i] = Level(acc[i]);
                continue;
            }
            for (int x = 0; x < w; ++x) {
                const float* p = acc.data() + 4 * std::size_t(x);
                const std::uint8_t al = Level(p[3]);
                d[4 * x + 3] = al;
                // The colours are divided by the unrounded alpha. Half opaque red and half
                // transparent give 32512.5 and alpha 127.5, hence 255; the rounded 128 would give
                // 254.
                const float av = p[3];
                // Alpha can be 0 among transparent pixels, or negative through the filter's
                // negative weights; the colours are then set to 0 instead of being divided.
                for (int c = 0; c < 3; ++c)
                    d[4 * x + c] = av > 0 ? Level(p[c] / av) : 0;
            }
        }
    });
    ClearPadding(to);
}

void ResizePicture(TBitmap& picture, int width, int height, TResizeFilter filter) {
    InPlace(picture,
            [&](const TBitmap& s, TBitmap& r) { ResizePicture(s, r, width, height, filter); });
}

namespace {

// The index of a name is used as the TResizeFilter value, so the order must follow the
// enumeration.
const char* const FilterNames[] = {"nearest", "bilinear", "bicubic", "lanczos"};

// W or W% for the width, the same for the height; either may be left out (the side then keeps
// the picture's proportions); then :filter, lanczos when left out.
TOperationArgs ParseResize(const TOperationOption& option, const std::string& text) {
    const std::string want = std::string(option.Flag) +
                             " needs WxH[:nearest|bilinear|bicubic|lanczos] (W and H in pixels "
                             "or with % of the picture's, one may be left out), not \"" +
                             text + "\"";
    const std::size_t colon = text.find(':');
    const std::string size = text.substr(0, colon);
    int filter = rfLanczos;
    if (colon != std::string::npos) {
        const std::string name = text.substr(colon + 1);
        filter = -1;
        for (int i = 0; i < 4; ++i)
            if (name == FilterNames[i])
                filter = i;
        if (filter < 0)
            throw TOptionError{want};
    }
    const std::size_t x = size.find_first_of("xX");
    if (x == std::string::npos)
        throw TOptionError{want};
    // Width, whether it is a percentage, then the same for the height. The lowest number accepted
    // below is 1, which leaves 0 free to mean a side left out.
    int values[4] = {0, 0, 0, 0};
    for (int side = 0; side < 2; ++side) {
        std::string part = side == 0 ? size.substr(0, x) : size.substr(x + 1);
        if (part.empty())
            continue;
        const bool percent = part.back() == '%';
        if (percent)
            part.pop_back();
        // A lone % is refused here rather than taken as a side left out, and so are signs, spaces
        // and a second x, as in 10x20x30.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
            throw TOptionError{want};
        // A percentage is limited to 100 times the side; whether the size it leads to is
        // acceptable depends on the picture, so ResizePicture checks that.
        values[2 * side] = ParseWholeNumber(option.Flag, part, 1, percent ? 10000 : option.Max);
        values[2 * side + 1] = percent;
    }
    if (values[0] == 0 && values[2] == 0)
        throw TOptionError{want};
    return {{values[0], values[1], values[2], values[3], filter}};
}

// Reads the arguments in the order ParseResize returns them and Defaults lists them; the three
// must change together.
void ApplyResize(const TBitmap& s, TBitmap& r, const TOperationArgs& a) {
    int w = 0, h = 0;
    ResizedSize(s.Width(), s.Height(), {a[0], a[1] != 0, a[2], a[3] != 0}, w, h);
    ResizePicture(s, r, w, h, TResizeFilter(a[4]));
}

} // namespace

// Arguments: width, whether it is a percentage, height, the same, the filter.
extern const TOperation Operation_resize;
// The extern declaration before it is needed: a const at namespace scope is otherwise local to its
// file. The defaults, 100% by 100%, keep the size.
const TOperation Operation_resize{
    .Name = "resize",
    .Menu = "Image1",
    .Action = "Resize1",
    .Caption = "Resize...",
    .WorkLabel = "Resizing",
    .Shortcut = "Ctrl+R",
    .Dialog = "resize",
    .Defaults = {{100, 1, 100, 1, rfLanczos}},
    .Options = {{.Flag = "--resize",
                 .ValueName = "WxH[:FILTER]",
                 .Help = "new size in pixels or W%xH%, one side left out keeps the proportions; "
                         "FILTER nearest, bilinear, bicubic or lanczos (default)",
                 .Min = 1,
                 .Max = int(MaxPictureSide),
                 .Parse = ParseResize}},
    .ApplyInPlace =
        [](TBitmap& p, const TOperationArgs& a) {
            // The picture is replaced after the resize has succeeded, so an exception leaves it as
            // it was.
            TBitmap r;
            ApplyResize(p, r, a);
            p.TakeFrom(r);
        },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int) { ApplyResize(s, r, a); },
};
