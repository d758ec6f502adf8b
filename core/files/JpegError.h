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
    // libjpeg's warnings: damage it read past (a cut file, corrupt data). The first one's
    // text is kept in a buffer of the trap's own, as libjpeg calls out while a jump may come.
    int warnings;
    int firstWarningCode;
    char firstWarning[JMSG_LENGTH_MAX];
};

// Arms the trap as cinfo's error manager: errors jump, warnings are counted and the first
// one kept (such a file still opens); trace messages are ignored.
void InstallJpegTrap(JpegErrorTrap& trap, jpeg_error_mgr*& err);

// libjpeg's message for the error that sprang the trap: "JPEG error #N: text", the text in
// lower case, as the message of a failed open or save goes on after "Cannot open NAME: ".
std::string JpegErrorText(j_common_ptr c);

// The line that tells of the warnings the trap counted while name was read: the file, the
// damage libjpeg found first ("JPEG warning #N: text") and how many more it found.
std::string JpegWarningText(const JpegErrorTrap& trap, const QString& name);
