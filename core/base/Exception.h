#pragma once

#include <stdexcept>
#include <string>

// The program's own errors; what() is the text the user reads in the message box.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};
