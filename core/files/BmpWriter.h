#pragma once

#include <cstdint>
#include <vector>

#include "files/OutputFile.h"

class TBitmap;

// BMP files in the picture's own format: pf8bit as an 8-bit file with its palette's entries
// (extended with black when a pixel uses a colour number past them), or at the depth of the
// 1-, 2- or 4-bit file it was read from while the colours it uses fit that depth; pf24bit as a
// 24-bit file; pf32bit with alpha as a 32-bit file with a V4 header and
// bit-field masks, so that readers keep the alpha channel, and pf32bit without as a plain
// 32-bit file (BI_RGB), its fourth bytes as they are. A picture with a colour profile gets a V5
// header with the profile embedded after the pixels. Rows are stored bottom-up, the common layout.

// The file planned once (palette, colour numbers, header), as pieces to be written in order:
// the headers, then the bitmap's own rows (or packed copies of them), then the profile. The
// pieces point into the picture's rows, so the picture must outlive the result.
EncodedFile PlanBmpFile(const TBitmap& picture);

// The size of the whole file in bytes.
std::int64_t BmpFileSize(const TBitmap& picture);

// Writes the whole file to a descriptor. Returns 0, or the errno of the failed write.
int WriteBmpToFd(int fd, const TBitmap& picture);

// The whole file in memory.
std::vector<std::uint8_t> EncodeBmp(const TBitmap& picture);
