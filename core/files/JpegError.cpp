#include "files/JpegError.h"

#include "files/FileError.h"

namespace {

extern "C" void TrapError(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegErrorTrap*>(c->err)->jump, 1);
}

extern "C" void QuietMessage(j_common_ptr, int) {}

} // namespace

void InstallJpegTrap(JpegErrorTrap& trap, jpeg_error_mgr*& err) {
    err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = TrapError;
    trap.pub.emit_message = QuietMessage;
    trap.readErrno = 0;
    trap.tooMuchWork = false;
}

std::string JpegErrorText(j_common_ptr c) {
    char text[JMSG_LENGTH_MAX] = {};
    (*c->err->format_message)(c, text);
    return "JPEG error #" + std::to_string(c->err->msg_code) + ": " + AsReason(text);
}
