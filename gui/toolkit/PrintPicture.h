#pragma once

#include <QSizeF>

class QPrinter;
class TBitmap;
struct TResolution;

// Where a printed picture goes on its page: shrunk or grown to fill the page's printable area
// (the proportions kept), or at the size its resolution gives (shrunk to the page when larger).
enum class TPrintPlacement { FitPage = 0, AtResolution = 1 };

// The picture's pixels per inch across and down as its file gives them; a file that gives
// only the pixels' aspect has 96 across, and one that gives nothing 96 both ways: the size the
// picture shows at on a screen at 100 %.
QSizeF PixelsPerInch(const TResolution& resolution);

// Prints the picture on one page, centred in the printable area, in sRGB (converted from its
// colour profile), transparent parts on white.
// Fails with Exception (naming the printer or file) when the printer cannot be written.
void PrintPicture(QPrinter& printer, const TBitmap& picture, TPrintPlacement placement);
