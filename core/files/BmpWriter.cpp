#include "files/BmpWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/uio.h>
#include <unistd.h>

#include "base/Exception.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/SavedMetadata.h"

namespace {

void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    v[at] = std::uint8_t(x);
    v[at + 1] = std::uint8_t(x >> 8);
}
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = std::uint8_t(x >> (8 * i));
}

// Writes every byte of the iovecs, resuming after short writes.
int WriteAll(int fd, iovec* iov, int count) {
    while (count > 0) {
        int n = std::min(count, IOV_MAX);
        ssize_t got = ::writev(fd, iov, n);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return EIO;
        WorkDone(got);
        std::size_t left = std::size_t(got);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0 && left > 0) {
            iov->iov_base = static_cast<std::uint8_t*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return 0;
}

// The depth and palette a picture goes out with. A pf8bit picture is written with 8 bits and
// its palette, extended with black to cover every colour number its pixels use; one read
// from a 1-, 2- or 4-bit file goes back to that depth while the colours it uses fit, with a
// palette of just those colours.
struct Layout {
    int bits = 0;                       // bits per pixel in the file
    std::vector<TPaletteEntry> palette; // the entries written
    std::uint8_t number[256] = {};      // pf8bit: the file's colour number for each of ours
    bool renumber = false;              // whether number is other than the identity
    std::int64_t stride = 0;            // bytes of one file row
};

Layout PlanLayout(const TBitmap& pic) {
    Layout l;
    const TPixelFormat pf = pic.PixelFormat();
    l.bits = BytesPerPixel(pf) * 8;
    if (pf == pf8bit) {
        bool used[256] = {};
        for (int y = 0; y < pic.Height(); ++y) {
            const std::uint8_t* row = pic.ScanLine(y);
            for (int x = 0; x < pic.Width(); ++x)
                used[row[x]] = true;
        }
        const std::vector<TPaletteEntry>& pal = pic.Palette();
        auto colour = [&](int i) { return std::size_t(i) < pal.size() ? pal[i] : 0xFF000000u; };
        int count = 0, top = 0;
        for (int i = 0; i < 256; ++i)
            if (used[i]) {
                ++count;
                top = i;
            }
        // 2 bits a pixel is a depth of the format that few readers take: such pictures go
        // out at 4 bits.
        const int depth = pic.Storage().BitsPerPixel == 2 ? 4 : pic.Storage().BitsPerPixel;
        if ((depth == 1 || depth == 4) && count <= (1 << depth)) {
            l.bits = depth;
            l.renumber = true;
            for (int i = 0; i < 256; ++i)
                if (used[i]) {
                    l.number[i] = std::uint8_t(l.palette.size());
                    l.palette.push_back(colour(i));
                }
        } else {
            // An empty palette cannot be written (0 colours in the header means 256).
            l.palette.resize(std::max<std::size_t>(pal.size(), std::size_t(top) + 1));
            for (std::size_t i = 0; i < l.palette.size(); ++i)
                l.palette[i] = colour(int(i));
        }
    }
    l.stride = (std::int64_t{pic.Width()} * l.bits + 31) / 32 * 4;
    return l;
}

// The file's rows, top row first, packed to a depth below 8 bits.
std::vector<std::uint8_t> PackRows(const TBitmap& pic, const Layout& l) {
    std::vector<std::uint8_t> out(std::size_t(l.stride) * std::size_t(pic.Height()), 0);
    const int perByte = 8 / l.bits;
    for (int y = 0; y < pic.Height(); ++y) {
        const std::uint8_t* s = pic.ScanLine(y);
        std::uint8_t* d = out.data() + std::size_t(l.stride) * std::size_t(y);
        for (int x = 0; x < pic.Width(); ++x)
            d[x / perByte] |= std::uint8_t(l.number[s[x]] << (8 - l.bits * (x % perByte + 1)));
    }
    return out;
}

std::vector<std::uint8_t> Profile(const TBitmap& pic) {
    return SavedProfile(pic, false);
}

std::vector<std::uint8_t> Preamble(const TBitmap& pic, const Layout& l) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    const TPixelFormat pf = pic.PixelFormat();
    // A colour profile needs the V5 header; it is stored after the pixels.
    const std::vector<std::uint8_t> profile = Profile(pic);
    // A 32-bit picture with alpha gets the bit fields with an alpha mask (V4 header) so that
    // readers keep its alpha; one without is a plain 32-bit file whose fourth bytes readers
    // pass over.
    const bool alphaMask = pf == pf32bit && !pic.Storage().NoAlpha;
    const std::uint32_t infoSize = !profile.empty() ? 124 : alphaMask ? 108 : 40;
    const std::size_t colours = l.palette.size();
    const std::size_t preamble = 14 + infoSize + 4 * colours;
    const std::uint64_t imageBytes = std::uint64_t(l.stride) * std::uint64_t(pic.Height());
    std::vector<std::uint8_t> v(preamble, 0);
    v[0] = 'B';
    v[1] = 'M';
    const std::uint64_t fileSize = preamble + imageBytes + profile.size();
    Put32(v, 2, fileSize > 0xFFFFFFFFu ? 0 : std::uint32_t(fileSize));
    Put32(v, 10, std::uint32_t(preamble));
    Put32(v, 14, infoSize);
    Put32(v, 18, std::uint32_t(pic.Width()));
    Put32(v, 22, std::uint32_t(pic.Height()));
    Put16(v, 26, 1);
    Put16(v, 28, std::uint32_t(l.bits));
    Put32(v, 30, alphaMask ? 3 : 0); // BI_BITFIELDS : BI_RGB
    Put32(v, 34, imageBytes > 0xFFFFFFFFu ? 0 : std::uint32_t(imageBytes));
    // The picture's resolution, 72 dpi where it has none.
    std::uint32_t ppmX = 2835, ppmY = 2835;
    if (pic.Meta() && pic.Meta()->resolution.Known() &&
        pic.Meta()->resolution.unit != TResolution::None) {
        const TResolution& r = pic.Meta()->resolution;
        ppmX = std::uint32_t(std::clamp(std::lround(r.PerMetreX()), 1L, long(INT32_MAX)));
        ppmY = std::uint32_t(std::clamp(std::lround(r.PerMetreY()), 1L, long(INT32_MAX)));
    }
    Put32(v, 38, ppmX);
    Put32(v, 42, ppmY);
    Put32(v, 46, std::uint32_t(colours));
    if (alphaMask) {
        Put32(v, 54, 0x00FF0000);
        Put32(v, 58, 0x0000FF00);
        Put32(v, 62, 0x000000FF);
        Put32(v, 66, 0xFF000000);
        Put32(v, 70, 0x73524742); // LCS_sRGB
    }
    if (!profile.empty()) {
        Put32(v, 70, 0x4D424544); // PROFILE_EMBEDDED
        Put32(v, 122, 4);         // LCS_GM_IMAGES
        Put32(v, 126, std::uint32_t(preamble - 14 + imageBytes));
        Put32(v, 130, std::uint32_t(profile.size()));
    }
    const std::size_t pal = 14 + infoSize;
    for (std::size_t i = 0; i < colours; ++i) {
        TPaletteEntry c = l.palette[i];
        v[pal + 4 * i] = std::uint8_t(c);
        v[pal + 4 * i + 1] = std::uint8_t(c >> 8);
        v[pal + 4 * i + 2] = std::uint8_t(c >> 16);
    }
    return v;
}

// The file's rows, bottom row first: straight from the bitmap, whose padded rows are exactly
// the file's, or from packed, top row first.
const std::uint8_t* FileRow(const TBitmap& pic, const Layout& l,
                            const std::vector<std::uint8_t>& packed, int i) {
    const int y = pic.Height() - 1 - i;
    return l.renumber ? packed.data() + std::size_t(l.stride) * std::size_t(y) : pic.ScanLine(y);
}

// The file as planned once: its layout, header and renumbered rows, ready to be written.
struct BmpPlan {
    Layout layout;
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> profile; // written after the rows
};

std::shared_ptr<const BmpPlan> Plan(const TBitmap& pic) {
    auto plan = std::make_shared<BmpPlan>();
    plan->layout = PlanLayout(pic);
    plan->head = Preamble(pic, plan->layout);
    if (plan->layout.renumber)
        plan->packed = PackRows(pic, plan->layout);
    plan->profile = Profile(pic);
    return plan;
}

std::int64_t PlannedSize(const TBitmap& pic, const BmpPlan& plan) {
    return std::int64_t(plan.head.size()) + plan.layout.stride * std::int64_t(pic.Height()) +
           std::int64_t(plan.profile.size());
}

int WritePlanned(int fd, const TBitmap& pic, const BmpPlan& plan) {
    const Layout& l = plan.layout;
    const std::vector<std::uint8_t>& profile = plan.profile;
    std::vector<iovec> iov(std::size_t(pic.Height()) + 1);
    // iovec's base pointer is not const, but writev only reads the buffers it names.
    iov[0] = iovec{const_cast<std::uint8_t*>(plan.head.data()), plan.head.size()};
    for (int i = 0; i < pic.Height(); ++i)
        iov[std::size_t(i) + 1] = iovec{const_cast<std::uint8_t*>(FileRow(pic, l, plan.packed, i)),
                                        std::size_t(l.stride)};
    if (!profile.empty())
        iov.push_back(iovec{const_cast<std::uint8_t*>(profile.data()), profile.size()});
    // Progress in bytes, and cancelling between writes (see base/Work.h).
    WorkExpect(PlannedSize(pic, plan));
    return WriteAll(fd, iov.data(), int(iov.size()));
}

} // namespace

std::int64_t BmpFileSize(const TBitmap& pic) {
    return PlannedSize(pic, *Plan(pic));
}

int WriteBmpToFd(int fd, const TBitmap& pic) {
    return WritePlanned(fd, pic, *Plan(pic));
}

EncodedFile PlanBmpFile(const TBitmap& pic) {
    std::shared_ptr<const BmpPlan> plan = Plan(pic);
    const Layout& l = plan->layout;
    const std::vector<std::uint8_t>& profile = plan->profile;
    EncodedFile file;
    file.size = PlannedSize(pic, *plan);
    file.pieces.reserve(std::size_t(pic.Height()) + 2);
    file.pieces.emplace_back(plan->head.data(), plan->head.size());
    for (int i = 0; i < pic.Height(); ++i)
        file.pieces.emplace_back(FileRow(pic, l, plan->packed, i), std::size_t(l.stride));
    if (!profile.empty())
        file.pieces.emplace_back(profile.data(), profile.size());
    file.keep = {plan};
    return file;
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap& pic) {
    const Layout l = PlanLayout(pic);
    std::vector<std::uint8_t> v = Preamble(pic, l);
    const std::vector<std::uint8_t> packed =
        l.renumber ? PackRows(pic, l) : std::vector<std::uint8_t>{};
    const std::size_t stride = std::size_t(l.stride);
    std::size_t at = v.size();
    v.resize(at + stride * std::size_t(pic.Height()));
    for (int i = 0; i < pic.Height(); ++i, at += stride)
        std::memcpy(v.data() + at, FileRow(pic, l, packed, i), stride);
    const std::vector<std::uint8_t> profile = Profile(pic);
    v.insert(v.end(), profile.begin(), profile.end());
    return v;
}
