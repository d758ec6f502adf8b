#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// A file's bytes ready to be written, all in memory: the pieces in order and their total.
// Everything that can fail other than the writing itself (encoding, running out of memory)
// has already happened.
struct EncodedFile {
    std::int64_t size = 0;
    std::vector<std::span<const std::uint8_t>> pieces;
    // Whatever owns bytes of the pieces that no one else keeps alive.
    std::vector<std::shared_ptr<const void>> keep;

    // Writes every byte to a descriptor at its position, counting progress on the current
    // thread's work. Returns 0 or the errno of the failed write.
    int write(int fd) const;
};

// A file already encoded in memory: the size bytes at data, which owner keeps alive for as
// long as the file is kept.
EncodedFile EncodedInMemory(std::shared_ptr<const void> owner, const std::uint8_t* data,
                            std::size_t size);

// Writes a whole file under path (its bytes as the system takes them, see FileName.h), as it
// is now:
// - a regular file (or a link to one: the link stays and its target is replaced) or a name
//   that does not exist yet: a temporary file with a short name is written beside it and
//   renamed over it only when every byte is on disk, so a failed or cancelled save leaves the
//   old file whole. The new file keeps the old one's mode, owner and group (as far as the
//   saver may set them), access control list and extended attributes.
// - a regular file with other names (hard links), or one in a folder that is not writable:
//   written in place, so that every name keeps showing the same file, once its room on the
//   disk has been claimed. Its first bytes are cleared first and written last, so a write cut
//   short leaves a file that no reader takes for a picture. It cannot be cancelled once begun.
// - a named pipe or a device: written into directly, never replaced, in pieces between which
//   the work may be cancelled (also while a pipe's reader takes nothing); a pipe that no
//   program reads is refused rather than waited on.
// - a folder, a socket or a loop of links: refused.
// Progress is counted in bytes on the current thread's work (base/Work.h). Nothing but the
// named file is changed. Failures throw Exception "Cannot save NAME: why.".
void WriteWholeFile(const QString& path, const EncodedFile& bytes);
