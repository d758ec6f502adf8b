#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "bitmap/TBitmap.h"

class ByteSource;

// GIF reading and writing through giflib (see PictureFormat_gif).
//
// Reading gives the first frame on the whole canvas: pf8bit with the frame's colour table, or
// pf32bit when the file has a transparent colour (its pixels clear black). The frames after
// it are counted, not decoded, for a note. The canvas size is checked before decoding; every
// fault is "Cannot open NAME: ...", and out is left as it was.
void DecodeGif(ByteSource& src, const QString& name, TBitmap& out,
               std::int64_t maxPixelBytes = MaxPictureBytes);

// The picture as at most 256 colours: its palette and an index per pixel (rows of Width()),
// and the index of the transparent colour (every clear pixel), or -1. False when it has more
// than 256 colours or pixels that are partly transparent.
bool GifColours(const TBitmap& picture, std::vector<TPaletteEntry>& palette,
                std::vector<std::uint8_t>& indices, int& transparent);

// A GIF file of the picture, which GifColours must take; else "Cannot save NAME: ...".
std::vector<std::uint8_t> EncodeGif(const TBitmap& picture, const QString& name);
