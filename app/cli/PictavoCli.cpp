// pictavo-cli convert IN OUT [options]: opens IN as File > Open's first entry does (by its
// content), applies the operations in the order given and saves OUT. The operations' options
// and the formats come from their declarations (ops/Operations.h, files/PictureFormat.h).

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
#include "files/PictureFormat.h"
#include "files/ReadWarnings.h"
#include "ops/Operations.h"

namespace {

// The words of text after indent, in lines of at most width columns.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
    std::string out, line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty())
        out += std::string(indent, ' ') + line + "\n";
    return out;
}

// A list as in "a, b or c".
std::string Listed(const std::vector<std::string>& items) {
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            s += i + 1 == items.size() ? " or " : ", ";
        s += items[i];
    }
    return s;
}

// The formats saved at a quality, as in "jpeg, webp, avif or jxl".
std::string QualityNames() {
    std::vector<std::string> names;
    for (const TPictureFormat* f : PictureFormats())
        if (f->Save && f->SaveChosen)
            names.push_back(f->Name);
    return Listed(names);
}

// The formats that offer lossless beside their quality.
std::string LosslessNames() {
    std::vector<std::string> names;
    for (const TPictureFormat* f : PictureFormats())
        if (f->Save && f->SaveChosen && f->OffersLossless)
            names.push_back(f->Name);
    return Listed(names);
}

// The usage: the formats and the operations' options from their declarations.
std::string Usage() {
    std::string names;
    std::vector<std::string> extensions, readable;
    for (const TPictureFormat* f : PictureFormats()) {
        std::string upper = f->Name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        readable.push_back(upper);
        if (!f->Save)
            continue;
        if (!names.empty())
            names += "|";
        names += f->Name;
        extensions.insert(extensions.end(), f->Extensions.begin(), f->Extensions.end());
    }
    return "Usage: pictavo-cli convert IN OUT [options]\n"
           "       pictavo-cli --help | --version\n"
           "\n" +
           Wrapped("Opens IN (a " + Listed(readable) +
                       " file, told apart by its content), applies the operations in the order "
                       "given and saves the result as OUT.",
                   0, 91) +
           "\n"
           "Options:\n"
           "  --format " +
           names + "\n" +
           Wrapped("format of OUT (default: by OUT's extension, " + Listed(extensions) + ")", 22,
                   89) +
           "  --quality N         " +
           Wrapped("quality of OUT, 1 to 100, for " + QualityNames() +
                       " (default: each format's own, 90)",
                   22, 89)
               .substr(22) +
           "  --lossless          " +
           Wrapped("OUT lossless, for " + LosslessNames(), 22, 89).substr(22) + OperationUsage() +
           "  --threads N         share the pixel work over N threads (default: one per "
           "processor,\n"
           "                      at most 16; the result is the same for any N)\n"
           "  --strip             leave out the metadata IN carries (profile, EXIF, XMP, IPTC,\n"
           "                      comments, resolution),\n"
           "                      which OUT otherwise keeps as far as its format can hold it\n"
           "  --                  ends the options: IN and OUT may then start with -\n"
           "\n"
           "OUT may be a named pipe or a device, which is written into (a pipe only while a "
           "program\n"
           "reads from it); an existing file is replaced only once the new one is complete.\n"
           "\n"
           "Exit status: 0 when OUT was written; 1 for a wrong command line, a file that cannot "
           "be\n"
           "read or written, or a picture that is too large (a message on standard error says "
           "which;\n"
           "OUT is then left as it was).\n";
}

// Thrown for a wrong command line. It does not derive from std::exception, so main needs a handler
// of its own for it.
struct UsageError {
    std::string message;
};

// An operation of the command line with the arguments its option gave.
struct Step {
    const TOperation* operation;
    TOperationArgs args;
    bool slotted = false;  // made by options that each set one argument
    unsigned slotsSet = 0; // which of them
};

// A whole decimal number within [lo, hi], or a UsageError naming the option.
int ParseNumber(const std::string& option, const std::string& text, int lo, int hi) {
    try {
        return ParseWholeNumber(option, text, lo, hi);
    } catch (const TOptionError& e) {
        throw UsageError{e.Message};
    }
}

// The names --format takes, as in "bmp, jpeg or png".
std::string SavableNames() {
    std::vector<std::string> names;
    for (const TPictureFormat* f : PictureFormats())
        if (f->Save)
            names.push_back(f->Name);
    return Listed(names);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can have.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What the output's name says about its format, when it says nothing known.
std::string ExtensionText(const std::string& file) {
    // The directory part is cut off first, so the dot in "my.dir/out" is not taken for an
    // extension. A leading dot as in ".bmp" and a final dot as in "out." count as no extension,
    // while "a/b.tiff" reports ".tiff".
    const std::size_t slash = file.find_last_of('/');
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == base.size())
        return "it has no extension";
    return "the extension \"" + base.substr(dot) + "\" is not known";
}

int Convert(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::vector<Step> steps;
    const TPictureFormat* format = nullptr;
    bool optionsEnded = false;
    bool strip = false;
    TSaveChoice choice;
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
        const TOperationOption* option = nullptr;
        if (a == "--format") {
            const std::string name = Lower(takeValue());
            format = FormatNamed(name);
            if (!format || !format->Save)
                throw UsageError{"--format must be " + SavableNames() + ", not \"" + name + "\""};
        } else if (a == "--quality") {
            choice.Quality = ParseNumber(a, takeValue(), 1, 100);
        } else if (a == "--lossless") {
            noValue();
            choice.Lossless = true;
        } else if (a == "--threads") {
            SetWorkThreads(ParseNumber(a, takeValue(), 1, 1024));
        } else if (const TOperation* op = OperationOfFlag(a, &option)) {
            if (option->ValueName) {
                // Slotted options of one operation next to each other set one step's
                // arguments, each its own once.
                const bool joins = option->Slot >= 0 && !steps.empty() &&
                                   steps.back().operation == op && steps.back().slotted &&
                                   !(steps.back().slotsSet >> option->Slot & 1);
                try {
                    const std::string text = takeValue();
                    if (joins) {
                        steps.back().args = OptionArgs(*op, *option, text, &steps.back().args);
                    } else {
                        steps.push_back({op, OptionArgs(*op, *option, text)});
                        steps.back().slotted = option->Slot >= 0;
                    }
                    if (option->Slot >= 0)
                        steps.back().slotsSet |= 1u << option->Slot;
                } catch (const TOptionError& e) {
                    throw UsageError{e.Message};
                }
            } else {
                noValue();
                steps.push_back({op, option->Fixed});
            }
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
    if (!format) {
        format = FormatOfFileName(files[1]);
        if (!format || !format->Save)
            throw UsageError{"cannot tell the format of " + files[1] + ": " +
                             ExtensionText(files[1]) + " (known: " + KnownExtensions() +
                             "); use --format"};
    }
    // Checked before IN is read: a wrong command line changes nothing.
    if (choice.Quality > 0 && !format->SaveChosen)
        throw UsageError{"--quality: " + std::string(format->Name) +
                         " files have no quality (it is for " + QualityNames() + ")"};
    if (choice.Lossless && !format->OffersLossless)
        throw UsageError{
            "--lossless: " + std::string(format->Name) +
            (format->Lossless ? " files are always lossless" : " files have no lossless form") +
            " (it is for " + LosslessNames() + ")"};
    if (choice.Lossless && choice.Quality > 0)
        throw UsageError{"--lossless takes no --quality"};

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
    for (const Step& step : steps)
        step.operation->ApplyInPlace(picture, step.args);
    // A picture the format cannot hold is not reduced behind the user's back: the message
    // names the option that does it.
    if (format->Takes && !format->Takes(picture))
        throw Exception("Cannot save " + out.toStdString() + ": the picture has more than " +
                        std::to_string(format->ReduceTo) +
                        " colours or partly transparent pixels, which " +
                        QString::fromUtf8(format->Name).toUpper().toStdString() +
                        " cannot hold; add --reduce-colours " + std::to_string(format->ReduceTo) +
                        ":dither to reduce it first.");
    SavePicture(out, EntryOfFormat(*format), picture, choice);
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
            std::fputs(Usage().c_str(), stdout);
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
