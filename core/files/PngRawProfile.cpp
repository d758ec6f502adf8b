/*
 * Unpacks a binary block written as hexadecimal text, and reduces an unpacked EXIF block to the
 * part that starts at its TIFF header. RawProfileBytes moves one pointer through the name line,
 * the decimal count and the digits, so each stage relies on where the one before it stopped. Both
 * functions give nullopt rather than a partial result.
 */
#include "files/PngRawProfile.h"

#include <cstring>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::optional<std::vector<std::uint8_t>> RawProfileBytes(const char* text, std::size_t length) {
    const char *p = text, *end = text + length;
    if (p == end || *p != '\n')
        return std::nullopt;
    ++p;
    while (p != end && *p != '\n') // the name
        ++p;
    if (p == end)
        return std::nullopt;
    ++p;
    while (p != end && *p == ' ')
        ++p;
    // The count, bounded by what the rest of the text can hold (two digits a byte).
    const std::size_t room = std::size_t(end - p) / 2;
    std::size_t count = 0;
    const char* digits = p;
    while (p != end && *p >= '0' && *p <= '9') {
        count = count * 10 + std::size_t(*p - '0');
        // Tested after each digit, so a long run of digits ends here before count grows far beyond
        // room.
        if (count > room)
            return std::nullopt;
        ++p;
    }
    if (p == digits || p == end || !Space(*p))
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    // The first digit of a pair waits in high, and -1 means none is waiting, so white space may
    // even split a pair: "4", a line feed and "9" still give 0x49.
    int high = -1;
    for (; p != end && bytes.size() < count; ++p) {
        if (Space(*p))
            continue;
        const int v = HexValue(*p);
        if (v < 0)
            return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(std::uint8_t(high << 4 | v));
            high = -1;
        }
    }
    if (bytes.size() < count)
        return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::uint8_t>> RawProfileExif(std::vector<std::uint8_t> bytes) {
    static const std::uint8_t segmentId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), segmentId, 6) == 0)
        bytes.erase(bytes.begin(), bytes.begin() + 6);
    static const std::uint8_t intel[4] = {'I', 'I', 42, 0}, motorola[4] = {'M', 'M', 0, 42};
    // A TIFF header takes 8 bytes: these 4 and the 4-byte offset of the first directory.
    if (bytes.size() < 8 ||
        (std::memcmp(bytes.data(), intel, 4) != 0 && std::memcmp(bytes.data(), motorola, 4) != 0))
        return std::nullopt;
    return bytes;
}
