#pragma once

// libjpeg's error handling as the JPEG reader and writer share it. libjpeg reports errors
// through error_exit, which must not return: it longjmps back into the step function that
// armed the trap. Each step function keeps only trivially destructible locals and calls only
// libjpeg and plain C-like code between its setjmp and its end, so a longjmp never skips a
// C++ destructor; every C++ object lives in the caller, outside the jump.

#include <QString>
#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

struct JpegErrorTrap {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // Set before a jump that is not one of libjpeg's own errors.
    int readErrno;    // reading the file failed
    bool tooMuchWork; // the scan budget ran out
};

// Arms the trap as cinfo's error manager: errors jump, warnings are counted by libjpeg in
// num_warnings and otherwise ignored (such a file still opens).
void InstallJpegTrap(JpegErrorTrap& trap, jpeg_error_mgr*& err);

// libjpeg's message for the error that sprang the trap: "JPEG error #N: text", the text in
// lower case, as the message of a failed open or save goes on after "Cannot open NAME: ".
std::string JpegErrorText(j_common_ptr c);
