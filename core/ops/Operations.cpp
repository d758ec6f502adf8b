/*
 * Describes four picture operations as data: menu texts, options, default arguments and
 * captureless lambdas that unpack the arguments and pass them on to the picture functions. The
 * entries of the operation list are copied into one table, which the lookups by name and by flag
 * and the usage text all walk. An option found by its flag goes with its text through OptionArgs,
 * which yields fixed arguments, a parsed value or one replaced slot; the resulting arguments are
 * what the lambdas receive. Bad option text leaves the parsers as TOptionError.
 */
#include "ops/Operations.h"

#include "bitmap/TBitmap.h"
#include "ops/ByteRaster.h"
#include "ops/Kernels.h"
#include "ops/PictureOps.h"

namespace {

// With ValueName null, OptionArgs returns Fixed without looking at any text; the direction travels
// there as an int, which the lambdas cast back to TFlipRotate.
TOperationOption FlipOption(const char* flag, const char* help, TFlipRotate how) {
    return {.Flag = flag, .ValueName = nullptr, .Help = help, .Fixed = {{int(how)}}};
}

} // namespace

// The four ways of Flip/Rotate share one menu item, whose dialog chooses the way; -1 stands
// for a dialog closed with no way chosen, which leaves the picture as it is.
extern const TOperation Operation_fliprotate;
// A const object at namespace scope has internal linkage unless declared extern first, so the
// declaration above is what lets other source files link to this one.
const TOperation Operation_fliprotate{
    .Name = "flip-rotate",
    .Menu = "View1",
    .Action = "FlipRotate1",
    .Caption = "Flip/Rotate",
    .WorkLabel = "Flip/Rotate",
    .Shortcut = nullptr,
    .Dialog = "flip-rotate",
    .Defaults = {{-1}},
    .Options = {FlipOption("--flip-vertical", "upside down", frFlipVertical),
                FlipOption("--flip-horizontal", "mirror left to right", frFlipHorizontal),
                FlipOption("--rotate-cw", "quarter turn clockwise", frQuarterTurnClockwise),
                FlipOption("--rotate-ccw", "quarter turn counter-clockwise",
                           frQuarterTurnCounterClockwise)},
    .ApplyInPlace = [](TBitmap& p,
                       const TOperationArgs& a) { FlipRotatePicture(p, TFlipRotate(a[0])); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int bandRows) { FlipRotatePicture(s, r, TFlipRotate(a[0]), bandRows); },
    .Changes = [](const TOperationArgs& a) { return a[0] >= 0; },
    // Flips undo themselves; a quarter turn is undone by the other.
    .Reverse =
        [](const TOperationArgs& a, TOperationArgs& backward) {
            // The default -1 names no direction, so there is nothing to run backwards, and
            // backward stays untouched.
            if (a[0] < 0)
                return false;
            const TFlipRotate how = TFlipRotate(a[0]);
            backward = {{int(how == frQuarterTurnClockwise          ? frQuarterTurnCounterClockwise
                             : how == frQuarterTurnCounterClockwise ? frQuarterTurnClockwise
                                                                    : how)}};
            return true;
        },
};

extern const TOperation Operation_complement;
const TOperation Operation_complement{
    .Name = "complement",
    .Menu = "ImageProcessing1",
    .Action = "Complement1",
    .Caption = "Complement",
    .WorkLabel = "Complement",
    .Shortcut = "Ctrl+Shift+I",
    .Dialog = nullptr,
    .Defaults = {},
    .Options = {{.Flag = "--complement", .ValueName = nullptr, .Help = "photographic negative"}},
    .ApplyInPlace = [](TBitmap& p, const TOperationArgs&) { ComplementPicture(p); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs&,
                int bandRows) { ComplementPicture(s, r, bandRows); },
    // Inverting the colour bytes twice gives them back; alpha is never touched.
    .Reverse =
        [](const TOperationArgs& a, TOperationArgs& backward) {
            // The operation takes no arguments, so this also empties whatever backward held
            // before.
            backward = a;
            return true;
        },
};

extern const TOperation Operation_threshold;
const TOperation Operation_threshold{
    .Name = "threshold",
    .Menu = "ImageProcessing1",
    .Action = "Thresholding1",
    .Caption = "Thresholding",
    .WorkLabel = "Thresholding",
    .Shortcut = nullptr,
    .Dialog = "threshold",
    .Defaults = {{128}},
    .Options = {{.Flag = "--threshold",
                 .ValueName = "T",
                 .Help = "two levels: below T black, else white (T from 0 to 255)",
                 .Min = 0,
                 .Max = 255}},
    .ApplyInPlace = [](TBitmap& p, const TOperationArgs& a) { ThresholdPicture(p, a[0]); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int bandRows) { ThresholdPicture(s, r, a[0], bandRows); },
    // The kernel writes only the part that the committed picture and the preview both
    // cover, so a committed picture smaller than the preview is never read past its
    // end; the rest of the preview keeps the picture it was opened with.
    .Preview =
        [](const TBitmap& committed, TBitmap& preview, const TOperationArgs& a) {
            // Reads the committed picture and not the preview's own pixels, so trying T = 100 and
            // then 150 gives the same result as 150 alone.
            ThresholdRaster(ConstRasterOf(committed), RasterOf(preview), a[0]);
        },
};

extern const TOperation Operation_lowpass;
// The default of 0 passes makes Changes false, so the command then commits the picture as it is.
const TOperation Operation_lowpass{
    .Name = "lowpass",
    .Menu = "ImageProcessing1",
    .Action = "LowPassFiltering1",
    .Caption = "LowPass Filtering",
    .WorkLabel = "LowPass filtering",
    .Shortcut = nullptr,
    .Dialog = "lowpass",
    .Defaults = {{0}},
    .Options = {{.Flag = "--lowpass",
                 .ValueName = "N",
                 .Help = "3 x 3 low-pass filter, N passes (N from 0 to 15)",
                 .Min = 0,
                 .Max = 15}},
    .ApplyInPlace = [](TBitmap& p, const TOperationArgs& a) { LowPassPicture(p, a[0]); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int bandRows) { LowPassPicture(s, r, a[0], bandRows); },
    .Changes = [](const TOperationArgs& a) { return a[0] > 0; },
    // The preview takes the committed picture's size (keeping its own storage once it
    // has it) and the filter reads the committed picture and writes the preview in
    // one go, its strips shared over the threads.
    .Preview =
        [](const TBitmap& committed, TBitmap& preview, const TOperationArgs& a) {
            // LowPassFilter throws when the two rasters differ in size or bytes per pixel, so the
            // preview must match before it runs. When only the palette differs, replacing that
            // avoids copying pixels which the filter overwrites anyway.
            if (preview.Width() != committed.Width() || preview.Height() != committed.Height() ||
                preview.PixelFormat() != committed.PixelFormat() || preview.Empty())
                preview.Assign(committed);
            else if (preview.Palette() != committed.Palette())
                preview.SetPalette(committed.Palette());
            if (committed.Empty())
                return;
            // With 0 passes the filter copies the committed rows, so going back to 0 removes an
            // earlier filtered preview.
            LowPassFilter(ConstRasterOf(committed), RasterOf(preview), a[0]);
        },
};

#include "ops/OperationList.inc"

// The table is built on the first call and never changes afterwards, so pointers into it stay
// valid until the program's static objects are destroyed. Don't call it from another static
// initialiser: the declarations hold vectors and may not be constructed yet.
const std::vector<TOperation>& Operations() {
    static const std::vector<TOperation> all = [] {
        std::vector<TOperation> v;
        // These are copies, so an entry's address differs from that of its Operation_ object;
        // identify operations by Name, not by comparing the two addresses.
        for (const TOperation* op : OperationList)
            v.push_back(*op);
        return v;
    }();
    return all;
}

const TOperation* OperationNamed(std::string_view name) {
    for (const TOperation& op : Operations())
        if (name == op.Name)
            return &op;
    return nullptr;
}

const TOperation* OperationOfFlag(std::string_view flag, const TOperationOption** option) {
    for (const TOperation& op : Operations())
        for (const TOperationOption& o : op.Options)
            if (flag == o.Flag) {
                // A caller that needs only the operation may pass null; when no flag matches,
                // *option is left as it was.
                if (option)
                    *option = &o;
                return &op;
            }
    return nullptr;
}

int ParseWholeNumber(const std::string& flag, const std::string& text, int lo, int hi) {
    const std::string want =
        flag + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    // Nine characters hold at most 999999999, which fits an int, so std::stoi below cannot go out
    // of range. A sign and leading zeros count too: "0000000001" is refused.
    if (text.empty() || text.size() > 9)
        throw TOptionError{want + ", not \"" + text + "\""};
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size())
        throw TOptionError{want + ", not \"" + text + "\""};
    // std::stoi would skip leading blanks and stop quietly at the first stray character, reading
    // "12x" as 12, so each character is checked first.
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            throw TOptionError{want + ", not \"" + text + "\""};
    const int v = std::stoi(text);
    if (v < lo || v > hi)
        throw TOptionError{want + ", not " + std::to_string(v)};
    return v;
}

// Splits the text at the point, scales the whole part and adds the fraction's digits. With 2
// decimals, "-1.25" becomes -1 * 100 - 25 = -125.
int ParseDecimal(const std::string& flag, const std::string& text, int lo, int hi, int decimals) {
    std::string want = flag + " needs a number from " + std::to_string(lo) + " to " +
                       std::to_string(hi) + " with at most " + std::to_string(decimals) +
                       " decimals, not \"" + text + "\"";
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Only the first point splits the text, so "1.2.3" fails here on the fraction "2.3". "3." is
    // refused too, while ".5" passes.
    if (fraction.size() > std::size_t(decimals) ||
        fraction.find_first_not_of("0123456789") != std::string::npos ||
        (point != std::string::npos && fraction.empty()))
        throw TOptionError{want};
    int value = 0;
    // The sign is kept apart because "-0" parses to 0 and loses it: "-0.5" with 1 decimal must
    // give -5, not 5.
    const bool negative = !whole.empty() && whole[0] == '-';
    try {
        value = whole == "-" || whole == "+" || whole.empty()
                    ? 0
                    : ParseWholeNumber(flag, whole, lo, hi);
    } catch (const TOptionError&) {
        // Replaces the whole-number message with the one that mentions decimals and quotes the
        // full text.
        throw TOptionError{want};
    }
    // At least one digit, before the point or after it.
    const std::string digits =
        whole.empty() || (whole[0] != '-' && whole[0] != '+') ? whole : whole.substr(1);
    // An empty text or a lone sign got the value 0 above and is refused here; "-.5" has a digit
    // and passes.
    if (digits.empty() && fraction.empty())
        throw TOptionError{want};
    // Padding on the right gives the digits their place value: with 2 decimals the 5 of "2.5"
    // becomes "50", where a bare 5 would yield 205 instead of 250.
    fraction.resize(std::size_t(decimals), '0');
    // The scale is an int, so decimals can be at most 9.
    int scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const int parts = fraction.empty() ? 0 : std::stoi(fraction);
    const std::int64_t scaled = std::int64_t{value} * scale + (negative ? -parts : parts);
    // The whole part alone can pass while the number does not: with hi = 10 and 1 decimal, "10.5"
    // gives 105, above 100. The 64-bit products keep this comparison from overflowing.
    if (scaled < std::int64_t{lo} * scale || scaled > std::int64_t{hi} * scale)
        throw TOptionError{want};
    return int(scaled);
}

int ParseColour(const std::string& flag, const std::string& text) {
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw TOptionError{flag + " needs a colour as six hexadecimal digits RRGGBB, not \"" +
                           text + "\""};
    // Six digits reach at most 0xFFFFFF, which fits an int; "FF8000" gives 16744448, red in the
    // highest of the three bytes.
    return int(std::stoul(text, nullptr, 16));
}

// An option's own parser takes over completely: Min and Max are then not checked here.
TOperationArgs ParseOptionValue(const TOperationOption& option, const std::string& text) {
    if (option.Parse)
        return option.Parse(option, text);
    return {{ParseWholeNumber(option.Flag, text, option.Min, option.Max)}};
}

TOperationArgs OptionArgs(const TOperation& operation, const TOperationOption& option,
                          const std::string& text, const TOperationArgs* sofar) {
    if (!option.ValueName)
        return option.Fixed;
    TOperationArgs value = ParseOptionValue(option, text);
    if (option.Slot < 0)
        return value;
    // Starting from the step so far lets neighbouring options add up: with Defaults {0, 0}, slot 1
    // set to 20 gives {0, 20}, and slot 0 set to 5 after that gives {5, 20}.
    TOperationArgs args = sofar ? *sofar : operation.Defaults;
    // Defaults must therefore have an entry for every slot used; at() throws std::out_of_range
    // otherwise.
    args.Values.at(std::size_t(option.Slot)) = value[0];
    return args;
}

std::string OperationUsage() {
    // Two spaces, the option and its value in a column of 20, then the help text.
    std::string usage;
    for (const TOperation& op : Operations())
        for (const TOperationOption& o : op.Options) {
            std::string left = "  ";
            left += o.Flag;
            if (o.ValueName) {
                left += ' ';
                left += o.ValueName;
            }
            // Keeps at least two blanks before the help text. "  --flip-horizontal" has 19
            // characters and stays on its line; from 21 on, the help moves to the next line,
            // indented by 22.
            if (left.size() + 2 > 22) {
                left += '\n';
                left.append(22, ' ');
            } else {
                left.resize(22, ' ');
            }
            usage += left;
            usage += o.Help;
            usage += '\n';
        }
    return usage;
}
