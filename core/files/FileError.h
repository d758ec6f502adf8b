#pragma once

#include <QString>
#include <string>
#include <sys/types.h>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"

// The messages of failed opens and saves, in one wording for every reader and writer:
// "Cannot open NAME: why." and "Cannot save NAME: why.", the reason in lower case.

// The system's reason for a failed file operation (an errno value) in the program's words,
// to follow "Cannot open NAME: " or "Cannot save NAME: ".
std::string ErrnoText(int e);

// What a file that is not a regular one is, for messages: "a folder", "a named pipe", ...
std::string FileKindText(mode_t mode);

// A reason in lower case without a closing full stop, from a text that may be a sentence
// of its own (an Exception's message, a library's error string).
std::string AsReason(std::string text);

[[noreturn]] void ThrowCannotOpen(const QString& name, const std::string& why);
[[noreturn]] void ThrowCannotSave(const QString& name, const std::string& why);

// A fault found while reading a file, without the file's name; OpenGuard turns it into
// "Cannot open NAME: why.".
struct FileFault {
    std::string why;
};

[[noreturn]] inline void FailFile(std::string why) {
    throw FileFault{std::move(why)};
}

// Refuses (FileFault) a width x height picture in pf above the program's limits or above a
// reader's own limit of maxBytes, before anything is allocated for it.
void CheckPictureFits(std::int64_t width, std::int64_t height, TPixelFormat pf,
                      std::int64_t maxBytes);

template <class F> void OpenGuard(const QString& name, F&& f) {
    try {
        f();
    } catch (const FileFault& fault) {
        ThrowCannotOpen(name, fault.why);
    }
}
