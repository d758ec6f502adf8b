#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// A file's bytes ready to be written: their count, and a function that writes all of them to
// a descriptor, returning 0 or the errno of the failed write. Everything that can fail other
// than the writing itself (encoding, running out of memory) has already happened.
struct EncodedFile {
    std::int64_t size = 0;
    std::function<int(int fd)> write;
};

// A file already encoded in memory: the size bytes at data, which owner keeps alive for as
// long as the writing is kept.
EncodedFile EncodedInMemory(std::shared_ptr<const void> owner, const std::uint8_t* data,
                            std::size_t size);

// Writes a whole file under path, as it is now:
// - a regular file (or a link to one: the link stays and its target is replaced) or a name
//   that does not exist yet: a temporary file is written beside it and renamed over it only
//   when every byte is on disk, so a failed save leaves the old file whole. When the folder
//   cannot hold that temporary file but the file itself is writable, the file is written in
//   place, after its room on the disk has been claimed;
// - a named pipe or a device: written into directly, never replaced (a pipe that no program
//   reads is refused rather than waited on);
// - a folder or a socket: refused.
// Nothing but the named file is changed. Failures throw Exception "Cannot save NAME: why.".
void WriteWholeFile(const QString& path, const EncodedFile& bytes);
