#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The encodings of the texts files carry beside the picture.

// A comment's bytes (a JPEG COM segment, which names no encoding) as UTF-8: as they are when
// they are UTF-8 already, else read as Latin-1; a trailing 0 byte is dropped.
std::string CommentText(const std::uint8_t* bytes, std::size_t size);

// text (UTF-8) in Latin-1, as a PNG tEXt or zTXt chunk holds it; nothing when it has a
// character beyond Latin-1 or a control character other than a line feed.
std::optional<std::string> Latin1Of(const std::string& text);
// Latin-1 bytes in UTF-8.
std::string Latin1ToUtf8(const char* bytes, std::size_t size);

// An XMP packet stored in UTF-16 or UTF-32 (either byte order, as its first bytes tell), in
// UTF-8; a UTF-8 packet as it is.
std::vector<std::uint8_t> XmpAsUtf8(const std::vector<std::uint8_t>& xmp);
