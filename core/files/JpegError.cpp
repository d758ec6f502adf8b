/*
 * Sets up libjpeg's error manager so that errors jump and warnings are collected, and words both
 * as text. InstallJpegTrap must run before the libjpeg calls it covers, and the caller sets jump
 * itself; the text functions are for use afterwards, outside the jump.
 */
#include "files/JpegError.h"

#include "files/FileError.h"

namespace {

extern "C" void TrapError(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegErrorTrap*>(c->err)->jump, 1);
}

// Level -1 is a warning; the others are trace messages.
extern "C" void RecordMessage(j_common_ptr c, int level) {
    if (level >= 0)
        return;
    auto* trap = reinterpret_cast<JpegErrorTrap*>(c->err);
    // Only the first warning is formatted, since later ones often follow from it; the rest are
    // just counted.
    if (trap->warnings++ == 0) {
        trap->firstWarningCode = c->err->msg_code;
        (*c->err->format_message)(c, trap->firstWarning);
    }
}

} // namespace

void InstallJpegTrap(JpegErrorTrap& trap, jpeg_error_mgr*& err) {
    err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = TrapError;
    trap.pub.emit_message = RecordMessage;
    trap.readErrno = 0;
    trap.tooMuchWork = false;
    trap.warnings = 0;
    trap.firstWarningCode = 0;
    trap.firstWarning[0] = '\0';
}

std::string JpegErrorText(j_common_ptr c) {
    char text[JMSG_LENGTH_MAX] = {};
    (*c->err->format_message)(c, text);
    return "JPEG error #" + std::to_string(c->err->msg_code) + ": " + AsReason(text);
}

std::string JpegWarningText(const JpegErrorTrap& trap, const QString& name) {
    std::string line = name.toStdString() + " is damaged (JPEG warning #" +
                       std::to_string(trap.firstWarningCode) + ": " + AsReason(trap.firstWarning);
    // The first warning is already quoted, so three warnings read "and 2 more faults".
    if (trap.warnings > 1)
        line += ", and " + std::to_string(trap.warnings - 1) +
                (trap.warnings == 2 ? " more fault" : " more faults");
    return line + "); only what could be read is in the picture.";
}
