#include "editing/Zoom.h"

#include <algorithm>
#include <climits>

int ViewToPicture(int v, float scaleFactor) {
    // Every level's factor is exact in a float and the product exact in a double; the clamp
    // only keeps absurd coordinates from overflowing the conversion.
    const double p = std::clamp(double(v) * double(scaleFactor), double(INT_MIN), double(INT_MAX));
    return static_cast<int>(p);
}
