/*
 * Words the reasons why files cannot be opened or saved. Errno values, file modes and exception
 * texts become phrases that start in lower case and carry no full stop, because the two throwing
 * functions put them after a colon and add the stop themselves. The size check throws a FileFault
 * without a name instead, which OpenGuard completes.
 */
#include "files/FileError.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base/Exception.h"

std::string ErrnoText(int e) {
    switch (e) {
    case ENOENT:
        return "the file does not exist";
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is exhausted";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EROFS:
        return "the file system is read-only";
    case ENOMEM:
        return "there is not enough memory";
    default:
        break;
    }
    // Copied at once, as a later strerror call may overwrite its buffer.
    std::string s = std::strerror(e);
    // The C library's text for a number it does not know says only "Unknown error N".
    if (s.empty() || s.rfind("Unknown error", 0) == 0)
        return "the system reported error number " + std::to_string(e);
    if (!s.empty())
        s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

std::string FileKindText(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISREG(mode))
        return "a file";
    // A symbolic link's own mode, as lstat gives it, ends here.
    return "not a file";
}

// "Bad header.\n" becomes "bad header", while "JPEG data ends." loses only its stop, its second
// letter being a capital too.
std::string AsReason(std::string s) {
    // Keep a leading acronym ("JPEG", "PNG") as it is.
    if (s.size() > 1 && std::isupper(static_cast<unsigned char>(s[0])) &&
        !std::isupper(static_cast<unsigned char>(s[1])))
        s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    while (!s.empty() && (s.back() == '.' || s.back() == ' ' || s.back() == '\n'))
        s.pop_back();
    return s;
}

void ThrowCannotOpen(const QString& name, const std::string& why) {
    throw Exception("Cannot open " + name.toStdString() + ": " + why + ".");
}

void ThrowCannotSave(const QString& name, const std::string& why) {
    throw Exception("Cannot save " + name.toStdString() + ": " + why + ".");
}

void CheckPictureFits(std::int64_t w, std::int64_t h, TPixelFormat pf, std::int64_t maxBytes) {
    try {
        CheckPictureSize(w, h, pf);
    } catch (const Exception& e) {
        // Rethrown as a FileFault because OpenGuard catches nothing else: an Exception would pass
        // it without the file's name.
        FailFile(AsReason(e.what()));
    }
    // Reached only by sizes within the program's limits; a picture of exactly maxBytes passes.
    if (RowStride(w, pf) * h > maxBytes)
        FailFile("the picture is too large: " + std::to_string(w) + " x " + std::to_string(h) +
                 " pixels (more than this reader's limit of " + std::to_string(maxBytes) +
                 " bytes)");
}
