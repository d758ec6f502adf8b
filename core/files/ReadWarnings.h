#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/Work.h"

// Damage that a reader found in a file it could still read (a cut or corrupt JPEG file): one
// line for each such file, naming the file and the damage. The readers add the line to the
// current thread's collector once the picture is read; with none, the line is dropped. A command
// that opens a file collects the lines and tells the user.
struct TReadWarnings {
    std::vector<std::string> Lines;
};

inline thread_local TReadWarnings* CurrentReadWarningsOfThread = nullptr;

// Makes warnings the current thread's collector for the scope's lifetime.
class TReadWarningsScope : public TCurrentScope<TReadWarnings> {
  public:
    explicit TReadWarningsScope(TReadWarnings* warnings)
        : TCurrentScope(CurrentReadWarningsOfThread, warnings) {}
};

inline void NoteReadWarning(std::string line) {
    if (TReadWarnings* w = CurrentReadWarningsOfThread)
        w->Lines.push_back(std::move(line));
}
