#include "files/TiffExif.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <set>

#include "files/ByteSource.h"

namespace {

// At most this much of a file is read for its EXIF data (directories and their values).
constexpr std::uint64_t ExifBudget = std::uint64_t{64} << 20;

// The first directory's tags that say how the file stores its pixels, or that are kept
// elsewhere (profile, XMP) or not at all (Photoshop's and IPTC data): none travel as EXIF.
bool IsStorageTag(std::uint16_t tag) {
    static const std::set<std::uint16_t> storage = {
        254, 255, 256, 257, 258, 259, 262, 263,   264,   265,   266,   273,   277,  278, 279, 280,
        281, 284, 288, 289, 290, 291, 292, 293,   297,   317,   320,   322,   323,  324, 325, 330,
        332, 333, 334, 336, 338, 339, 340, 341,   347,   512,   513,   514,   515,  517, 518, 519,
        520, 521, 529, 530, 531, 532, 700, 33723, 34377, 34665, 34675, 34853, 37724};
    return storage.count(tag) != 0;
}

// Whether a decoded tag is one of the EXIF data: the EXIF, GPS and interoperability
// directories, a maker note's, and the first directory's descriptive tags.
bool IsExifTag(const Exiv2::Exifdatum& d) {
    const std::string group = d.groupName();
    if (group == "Photo" || group == "GPSInfo" || group == "Iop" ||
        Exiv2::ExifTags::isMakerGroup(group))
        return true;
    return group == "Image" && !IsStorageTag(d.tag());
}

void Quiet() {
    static const bool once = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)once;
}

struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

// A copy of the file as long as its last byte needed, zero but for the ranges read: the
// directories and values keep their offsets, so exiv2 reads them as in the file, while the
// pixels are never read (the untouched zero pages of a large allocation take no memory).
class SparseCopy {
  public:
    SparseCopy(ByteSource& src) : src_(src) {}

    bool Add(std::uint64_t off, std::uint64_t len) {
        if (len == 0)
            return true;
        if (off > std::uint64_t(src_.Size()) || len > std::uint64_t(src_.Size()) - off ||
            read_ + len > ExifBudget)
            return false;
        ranges_.push_back({off, len});
        read_ += len;
        end_ = std::max(end_, off + len);
        return true;
    }

    // The bytes of a range already added.
    bool Get(std::uint64_t off, void* dst, std::size_t len) {
        const std::int64_t got = src_.ReadSome(std::int64_t(off), dst, len);
        return got == std::int64_t(len);
    }

    std::unique_ptr<std::uint8_t, FreeBytes> Make(std::uint64_t& size) {
        size = end_;
        std::unique_ptr<std::uint8_t, FreeBytes> data(static_cast<std::uint8_t*>(
            std::calloc(std::size_t(std::max<std::uint64_t>(end_, 1)), 1)));
        if (!data)
            return nullptr;
        for (const auto& r : ranges_)
            if (!Get(r.first, data.get() + r.first, std::size_t(r.second)))
                return nullptr;
        return data;
    }

  private:
    ByteSource& src_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
    std::uint64_t read_ = 0, end_ = 0;
};

struct Reader {
    SparseCopy& copy;
    bool big; // Motorola byte order

    std::uint32_t U16(const std::uint8_t* p) const {
        return big ? std::uint32_t(p[0]) << 8 | p[1] : std::uint32_t(p[1]) << 8 | p[0];
    }
    std::uint32_t U32(const std::uint8_t* p) const {
        return big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                         std::uint32_t(p[2]) << 8 | p[3]
                   : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                         std::uint32_t(p[1]) << 8 | p[0];
    }

    // Adds the directory at off and its values; gives the offsets the pointer tags hold.
    bool Directory(std::uint64_t off,
                   std::vector<std::pair<std::uint16_t, std::uint32_t>>& pointers) {
        std::uint8_t countBytes[2];
        if (!copy.Add(off, 2) || !copy.Get(off, countBytes, 2))
            return false;
        const std::uint32_t count = U16(countBytes);
        std::vector<std::uint8_t> entries(std::size_t(count) * 12);
        if (!copy.Add(off + 2, entries.size() + 4) ||
            !copy.Get(off + 2, entries.data(), entries.size()))
            return false;
        static const std::uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* e = entries.data() + std::size_t(i) * 12;
            const std::uint16_t tag = std::uint16_t(U16(e));
            const std::uint32_t type = U16(e + 2), n = U32(e + 4), value = U32(e + 8);
            if (tag == 34665 || tag == 34853 || tag == 40965)
                pointers.push_back({tag, value});
            // The pixels' strips and tiles are never read; other values outside the entry
            // are, as far as the budget lets.
            if (tag == 273 || tag == 279 || tag == 324 || tag == 325)
                continue;
            const std::uint64_t bytes = std::uint64_t(n) * (type < 14 ? sizes[type] : 1);
            if (bytes > 4)
                copy.Add(value, bytes);
        }
        return true;
    }
};

} // namespace

std::vector<std::uint8_t> ReadTiffExif(ByteSource& src) {
    Quiet();
    std::uint8_t head[8] = {};
    if (src.ReadSome(0, head, 8) != 8)
        return {};
    const bool big = head[0] == 'M';
    SparseCopy copy(src);
    Reader reader{copy, big};
    if (reader.U16(head + 2) != 42) // BigTIFF keeps its EXIF data beyond exiv2's reach
        return {};
    copy.Add(0, 8);
    std::vector<std::pair<std::uint16_t, std::uint32_t>> pointers;
    if (!reader.Directory(reader.U32(head + 4), pointers))
        return {};
    if (pointers.empty())
        return {};
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < pointers.size() && i < 8; ++i)
        if (seen.insert(pointers[i].second).second)
            reader.Directory(pointers[i].second, pointers);
    try {
        std::uint64_t size = 0;
        const auto data = copy.Make(size);
        if (!data)
            return {};
        Exiv2::ExifData all, exif;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(all, data.get(), long(size));
        for (const Exiv2::Exifdatum& d : all)
            if (IsExifTag(d))
                exif.add(d);
        if (exif.empty())
            return {};
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, exif);
        return std::vector<std::uint8_t>(blob.begin(), blob.end());
    } catch (...) {
        return {};
    }
}

bool AddTiffExif(std::vector<std::uint8_t>& tiff, const std::vector<std::uint8_t>& exif) {
    Quiet();
    try {
        Exiv2::ExifData given;
        Exiv2::ExifParser::decode(given, exif.data(), long(exif.size()));
        auto image = Exiv2::ImageFactory::open(tiff.data(), long(tiff.size()));
        if (!image.get())
            return false;
        image->readMetadata();
        Exiv2::ExifData& target = image->exifData();
        // What the EXIF directory says of a compressed file (its components, bits per pixel
        // and pixel dimensions) the TIFF file's own tags say: it is not repeated.
        auto compressedOnly = [](const Exiv2::Exifdatum& d) {
            return d.groupName() == "Photo" && (d.tag() == 0x9101 || d.tag() == 0x9102 ||
                                                d.tag() == 0xA002 || d.tag() == 0xA003);
        };
        for (const Exiv2::Exifdatum& d : given)
            if (IsExifTag(d) && !compressedOnly(d) &&
                target.findKey(Exiv2::ExifKey(d.key())) == target.end())
                target.add(d);
        // The XMP packet stays byte for byte as written.
        image->writeXmpFromPacket(true);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0)
            return false;
        std::vector<std::uint8_t> out(std::size_t(io.size()));
        const long got = io.read(out.data(), long(out.size()));
        io.close();
        if (got != long(out.size()) || out.size() < 8)
            return false;
        tiff.swap(out);
        return true;
    } catch (...) {
        return false;
    }
}
