#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a top-level window of this outer size (frame included) goes when it is wanted with its
// frame's top-left at wanted: there, or as near to it as keeps the whole window inside
// available; a window larger than available is placed at available's top-left.
QPoint PlaceInside(QSize outer, QPoint wanted, const QRect& available);

// Moves window so that it opens wholly on the screen that shows wanted (the primary screen when
// none does), as near to wanted as that allows, and shrinks it to that screen when it is
// larger. Positions are in the window's own (device-independent) pixels, so a scale factor
// changes nothing of this. The frame is the window manager's and not known before the window is
// first shown; until then room is kept for a title bar and borders.
void PlaceOnScreen(QWidget* window, QPoint wanted);
