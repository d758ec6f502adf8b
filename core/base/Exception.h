#pragma once

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

// The program's own errors; what() is the text the user reads in the message box.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// The system's reason for a failed file operation, worded to follow "Cannot open NAME: ".
inline std::string ErrnoText(int e) {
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
    std::string s = std::strerror(e);
    if (!s.empty())
        s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}
