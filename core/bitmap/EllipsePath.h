#pragma once

#include "bitmap/ThinPen.h"

// The corners of an ellipse's outline inside the box left..right, top..bottom (pixel
// centres), as a closed path of points about two pixels apart.
std::vector<TPathPoint> EllipsePoints(double left, double top, double right, double bottom);
