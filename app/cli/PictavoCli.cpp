// pictavo-cli convert IN OUT [options]: opens IN as File > Open's first entry does (a JPEG
// by its content, else BMP), applies the operations in the order given and saves OUT.

#include <QByteArray>
#include <QString>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/Parallel.h"
#include "base/Version.h"
#include "bitmap/TBitmap.h"
#include "files/FileName.h"
#include "files/PictureFile.h"
#include "files/ReadWarnings.h"
#include "ops/PictureOps.h"

namespace {

const char* const Usage =
    "Usage: pictavo-cli convert IN OUT [options]\n"
    "       pictavo-cli --help | --version\n"
    "\n"
    "Opens IN (a BMP, JPEG or PNG file, told apart by its content), applies the operations in\n"
    "the order given and saves the result as OUT.\n"
    "\n"
    "Options:\n"
    "  --format bmp|jpeg|png\n"
    "                      format of OUT (default: by OUT's extension, .bmp, .jpg, .jpeg or\n"
    "                      .png)\n"
    "  --complement        photographic negative\n"
    "  --threshold T       two levels: below T black, else white (T from 0 to 255)\n"
    "  --lowpass N         3 x 3 low-pass filter, N passes (N from 0 to 15)\n"
    "  --flip-vertical     upside down\n"
    "  --flip-horizontal   mirror left to right\n"
    "  --rotate-cw         quarter turn clockwise\n"
    "  --rotate-ccw        quarter turn counter-clockwise\n"
    "  --threads N         share the pixel work over N threads (default: one per processor,\n"
    "                      at most 16; the result is the same for any N)\n"
    "  --strip             leave out the metadata IN carries (colour profile, EXIF, XMP),\n"
    "                      which OUT otherwise keeps as far as its format can hold it\n"
    "  --                  ends the options: IN and OUT may then start with -\n"
    "\n"
    "OUT may be a named pipe or a device, which is written into (a pipe only while a program\n"
    "reads from it); an existing file is replaced only once the new one is complete.\n"
    "\n"
    "Exit status: 0 when OUT was written; 1 for a wrong command line, a file that cannot be\n"
    "read or written, or a picture that is too large (a message on standard error says which;\n"
    "OUT is then left as it was).\n";

struct UsageError {
    std::string message;
};

struct Operation {
    enum Kind { Complement, Threshold, LowPass, FlipRotate } kind;
    int value = 0;
};

// A whole decimal number within [lo, hi], or a UsageError naming the option.
int ParseNumber(const std::string& option, const std::string& text, int lo, int hi) {
    const std::string want =
        option + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    if (text.empty() || text.size() > 9)
        throw UsageError{want + ", not \"" + text + "\""};
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size())
        throw UsageError{want + ", not \"" + text + "\""};
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            throw UsageError{want + ", not \"" + text + "\""};
    int v = std::stoi(text);
    if (v < lo || v > hi)
        throw UsageError{want + ", not " + std::to_string(v)};
    return v;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What the output's name says about its format, when it says nothing known.
std::string ExtensionText(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == base.size())
        return "it has no extension";
    return "the extension \"" + base.substr(dot) + "\" is not known";
}

int Convert(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::vector<Operation> ops;
    std::string format;
    bool optionsEnded = false;
    bool strip = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (optionsEnded) {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (a.rfind("--", 0) == 0) {
            std::size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                hasValue = true;
            }
        }
        auto takeValue = [&]() {
            if (hasValue)
                return value;
            if (i + 1 >= args.size())
                throw UsageError{a + " needs a value"};
            return args[++i];
        };
        auto noValue = [&]() {
            if (hasValue)
                throw UsageError{a + " takes no value"};
        };
        if (a == "--format") {
            format = Lower(takeValue());
            if (format == "jpg")
                format = "jpeg";
            if (format != "bmp" && format != "jpeg" && format != "png")
                throw UsageError{"--format must be bmp, jpeg or png, not \"" + format + "\""};
        } else if (a == "--threads") {
            SetWorkThreads(ParseNumber(a, takeValue(), 1, 1024));
        } else if (a == "--complement") {
            noValue();
            ops.push_back({Operation::Complement});
        } else if (a == "--threshold") {
            ops.push_back({Operation::Threshold, ParseNumber(a, takeValue(), 0, 255)});
        } else if (a == "--lowpass") {
            ops.push_back({Operation::LowPass, ParseNumber(a, takeValue(), 0, 15)});
        } else if (a == "--flip-vertical") {
            noValue();
            ops.push_back({Operation::FlipRotate, frFlipVertical});
        } else if (a == "--flip-horizontal") {
            noValue();
            ops.push_back({Operation::FlipRotate, frFlipHorizontal});
        } else if (a == "--rotate-cw") {
            noValue();
            ops.push_back({Operation::FlipRotate, frQuarterTurnClockwise});
        } else if (a == "--rotate-ccw") {
            noValue();
            ops.push_back({Operation::FlipRotate, frQuarterTurnCounterClockwise});
        } else if (a == "--strip") {
            noValue();
            strip = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option " + a};
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2)
        throw UsageError{files.size() < 2 ? "convert needs an input and an output file"
                                          : "convert takes one input and one output file"};
    // The names exactly as the system gave them, whatever their bytes.
    const QString in = NameFromBytes(QByteArray::fromStdString(files[0]));
    const QString out = NameFromBytes(QByteArray::fromStdString(files[1]));
    if (format.empty()) {
        const std::string lower = Lower(files[1]);
        auto endsWith = [&](const std::string& ext) {
            return lower.size() > ext.size() &&
                   lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
        };
        if (endsWith(".bmp"))
            format = "bmp";
        else if (endsWith(".jpg") || endsWith(".jpeg"))
            format = "jpeg";
        else if (endsWith(".png"))
            format = "png";
        else
            throw UsageError{"cannot tell the format of " + files[1] + ": " +
                             ExtensionText(files[1]) +
                             " (known: .bmp, .jpg, .jpeg, .png); use --format"};
    }

    TBitmap picture;
    {
        // A damaged file converts as far as it could be read, with a warning.
        TReadWarnings damage;
        TReadWarningsScope collect(&damage);
        LoadPicture(in, 1, picture);
        for (const std::string& line : damage.Lines)
            std::fprintf(stderr, "pictavo-cli: warning: %s\n", line.c_str());
    }
    if (strip)
        picture.SetMeta(nullptr);
    for (const Operation& op : ops) {
        switch (op.kind) {
        case Operation::Complement:
            ComplementPicture(picture);
            break;
        case Operation::Threshold:
            ThresholdPicture(picture, op.value);
            break;
        case Operation::LowPass:
            LowPassPicture(picture, op.value);
            break;
        case Operation::FlipRotate:
            FlipRotatePicture(picture, TFlipRotate(op.value));
            break;
        }
    }
    SavePicture(out,
                format == "bmp"    ? PictureBmp
                : format == "jpeg" ? PictureJpeg
                                   : PicturePng,
                picture);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A reader of OUT (a pipe) that goes away makes the writing fail with a message instead of
    // ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            throw UsageError{"no command given"};
        if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (args[0] == "--version" || args[0] == "-V") {
            std::fputs("pictavo-cli " PICTAVO_VERSION "\n", stdout);
            return 0;
        }
        if (args[0] != "convert")
            throw UsageError{"unknown command " + args[0]};
        return Convert(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pictavo-cli: %s\n(pictavo-cli --help shows the usage)\n",
                     e.message.c_str());
    } catch (const Exception& e) {
        std::fprintf(stderr, "pictavo-cli: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "pictavo-cli: not enough memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pictavo-cli: %s\n", e.what());
    }
    return 1;
}
