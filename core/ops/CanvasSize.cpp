// Canvas size: the picture on a new canvas, at one of nine anchors; the rest is the fill colour.
// It is the crop of the rectangle the canvas covers in the picture's own coordinates.

#include "base/Exception.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"

#include <string>

using namespace picture_bands;

namespace {

const char* const AnchorNames[] = {"top-left", "top",         "top-right", "left",        "centre",
                                   "right",    "bottom-left", "bottom",    "bottom-right"};

// Where the picture's left (top) edge lies on a canvas side of `canvas` for a picture side of
// `side`, at anchor column (row) a: 0 first, 1 middle, 2 last.
int Offset(int canvas, int side, int a) {
    if (a == 0)
        return 0;
    const int spare = canvas - side;
    return a == 2 ? spare : (spare >= 0 ? spare / 2 : -((-spare + 1) / 2));
}

// WxH, then :anchor and :RRGGBB, each optional.
TOperationArgs ParseCanvas(const TOperationOption& option, const std::string& text) {
    const std::string want = std::string(option.Flag) +
                             " needs WxH[:ANCHOR[:RRGGBB]] (ANCHOR top-left, top, top-right, "
                             "left, centre, right, bottom-left, bottom or bottom-right), not \"" +
                             text + "\"";
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() > 3)
        throw TOptionError{want};
    const std::size_t x = parts[0].find_first_of("xX");
    if (x == std::string::npos)
        throw TOptionError{want};
    TOperationArgs args{{ParseWholeNumber(option.Flag, parts[0].substr(0, x), 1, option.Max),
                         ParseWholeNumber(option.Flag, parts[0].substr(x + 1), 1, option.Max), 4,
                         0xFFFFFF}};
    if (parts.size() > 1) {
        int anchor = -1;
        for (int i = 0; i < 9; ++i)
            if (parts[1] == AnchorNames[i] || (i == 4 && parts[1] == "center"))
                anchor = i;
        if (anchor < 0)
            throw TOptionError{want};
        args.Values[2] = anchor;
    }
    if (parts.size() > 2)
        args.Values[3] = ParseColour(option.Flag, parts[2]);
    return args;
}

} // namespace

void CanvasSizePicture(const TBitmap& source, TBitmap& result, int width, int height, int anchor,
                       std::uint32_t fill, int bandRows) {
    CheckRange("Canvas Size", "anchor", anchor, 0, 8);
    const int left = Offset(width, source.Width(), anchor % 3);
    const int top = Offset(height, source.Height(), anchor / 3);
    CropPicture(source, result, -left, -top, width, height, fill, bandRows);
}

void CanvasSizePicture(TBitmap& picture, int width, int height, int anchor, std::uint32_t fill) {
    InPlace(picture, [&](const TBitmap& s, TBitmap& r) {
        CanvasSizePicture(s, r, width, height, anchor, fill);
    });
}

// Arguments: width, height, anchor, fill colour.
extern const TOperation Operation_canvas;
const TOperation Operation_canvas{
    .Name = "canvas-size",
    .Menu = "Image1",
    .Action = "CanvasSize1",
    .Caption = "Canvas Size...",
    .WorkLabel = "Canvas size",
    .Shortcut = "Ctrl+Shift+R",
    .Dialog = "canvas-size",
    .Defaults = {{1, 1, 4, 0xFFFFFF}},
    .Options = {{.Flag = "--canvas",
                 .ValueName = "WxH[:ANCHOR[:RRGGBB]]",
                 .Help = "the picture on a W x H canvas at ANCHOR (top-left ... centre ... "
                         "bottom-right, default centre), the rest in colour RRGGBB (white)",
                 .Min = 1,
                 .Max = int(MaxPictureSide),
                 .Parse = ParseCanvas}},
    .ApplyInPlace =
        [](TBitmap& p, const TOperationArgs& a) {
            CanvasSizePicture(p, a[0], a[1], a[2], std::uint32_t(a[3]));
        },
    .Apply =
        [](const TBitmap& s, TBitmap& r, const TOperationArgs& a, int bandRows) {
            CanvasSizePicture(s, r, a[0], a[1], a[2], std::uint32_t(a[3]), bandRows);
        },
};
