// Flip/Rotate: the checks of the target's shape and the choice between the flips (Flip.cpp)
// and the quarter turns (QuarterTurn.cpp).

#include "ops/Kernels.h"

#include "base/Exception.h"
#include "ops/Flip.h"
#include "ops/KernelSupport.h"
#include "ops/QuarterTurn.h"

#include <string>

void FlipRotateRaster(const ConstByteRaster& source, const ByteRaster& target, int code) {
    if (code < 0 || code > 3)
        throw Exception("Flip/Rotate: unknown operation code " + std::to_string(code) +
                        " (0 to 3)");
    CheckBytesPerPixel(source, "Flip/Rotate");
    // Nothing to move, so the target is not even looked at; a bad code or pixel size has already
    // thrown by now.
    if (source.Empty())
        return;
    const bool turn = code >= 2;
    // A quarter turn swaps the sides: a 640 x 480 source needs a 480 x 640 target.
    const int tw = turn ? source.Height : source.Width;
    const int th = turn ? source.Width : source.Height;
    if (target.BytesPerPixel != source.BytesPerPixel || target.Width != tw || target.Height != th ||
        target.Data == nullptr)
        throw Exception("Flip/Rotate: the result raster is " + std::to_string(target.Width) +
                        " x " + std::to_string(target.Height) + " with " +
                        std::to_string(target.BytesPerPixel) + " bytes per pixel, expected " +
                        std::to_string(tw) + " x " + std::to_string(th) + " with " +
                        std::to_string(source.BytesPerPixel));
    if (turn) {
        // A square picture passes the shape check with itself as target, but a turn would
        // overwrite pixels it has yet to read. The flips accept shared memory because they set
        // rows aside in a temporary buffer.
        if (source.Data == target.Data)
            throw Exception("Flip/Rotate: a quarter turn cannot work in place");
        TurnPixels(source, target, code == 2);
    } else {
        FlipPixels(source, target, code);
    }
}
