#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TBitmap;
struct TRect;

// The arguments an operation runs with: its parameters as whole numbers, in the order its
// declaration gives them (a structured option value such as WxH:filter parses into several).
struct TOperationArgs {
    std::vector<int> Values;
    int operator[](std::size_t i) const { return Values[i]; }
};

// A wrong option value: the message names the option and what it takes.
struct TOptionError {
    std::string Message;
};

// One of pictavo-cli's options for an operation.
struct TOperationOption {
    const char* Flag;      // "--threshold"
    const char* ValueName; // how the usage names its value ("T"); null for an option without one
    const char* Help;      // the usage's text for it
    int Min = 0, Max = 0;  // the range of a whole-number value
    TOperationArgs Fixed = {}; // the arguments of an option without a value
    // Parses a structured value into the arguments, or throws TOptionError; null: the value is
    // one whole number within [Min, Max].
    TOperationArgs (*Parse)(const TOperationOption& option, const std::string& text) = nullptr;
    // For an operation whose options each set one of its arguments (--brightness,
    // --contrast): the argument of the operation's Defaults this option's value replaces.
    // Such options next to each other make one step, as the dialog's values do. -1: the
    // option's value gives all the arguments.
    int Slot = -1;
};

// One picture operation, declared once, as Operation_NAME in the file of its picture
// operation (Operations.cpp for those of PictureOps.h), and listed by the build (the
// operations of core/ops/CMakeLists.txt, in the order of the usage). The window's menu item and its
// handler, pictavo-cli's options and usage, and the checks of the manual page and the README
// all follow the declaration; the command and its dialog's live preview run its functions.
struct TOperation {
    const char* Name;      // "threshold"
    const char* Menu;      // the object name of the window's menu that holds it
    const char* Action;    // the object name of its menu item
    const char* Caption;   // the menu item's text
    const char* WorkLabel; // the progress dialog's label while it runs
    // The menu item's key ("Ctrl+Shift+G"), for an item that has none in the layout; null for
    // none.
    const char* Shortcut;
    // The key by which the window finds the dialog that asks for the arguments; null for an
    // operation that runs with Defaults straight away.
    const char* Dialog;
    TOperationArgs Defaults = {};
    std::vector<TOperationOption> Options = {};

    // The picture operation (ops/PictureOps.h): in place, and from source into a new result
    // (in bands of bandRows rows, 0: the operation's own choice).
    void (*ApplyInPlace)(TBitmap& picture, const TOperationArgs& args);
    void (*Apply)(const TBitmap& source, TBitmap& result, const TOperationArgs& args, int bandRows);
    // Whether the arguments change the picture at all (null: always). Without a change the
    // command commits the picture as it is.
    bool (*Changes)(const TOperationArgs& args) = nullptr;
    // The dialog's live preview: the result for args from the committed picture into preview,
    // which holds the picture the dialog opened with (null: no live preview).
    void (*Preview)(const TBitmap& committed, TBitmap& preview,
                    const TOperationArgs& args) = nullptr;
    // For an operation that can run backwards: whether it can with these arguments, and the
    // arguments that turn its result back into its source exactly (every byte, the size,
    // format and palette), which the undo history then runs instead of keeping pixels
    // (null: it never can).
    bool (*Reverse)(const TOperationArgs& args, TOperationArgs& backward) = nullptr;
    // A live preview that works out only the part of the result on view: preview takes the
    // result's size, format and palette, then gets exactly the result's pixels in
    // visible(width, height) (a rectangle of the result); the rest may hold anything until a
    // full Preview (null: the dialog runs Preview).
    void (*PreviewPart)(const TBitmap& committed, TBitmap& preview, const TOperationArgs& args,
                        const std::function<TRect(int, int)>& visible) = nullptr;
};

// Every operation, in the order of the usage text.
const std::vector<TOperation>& Operations();
// The operation of that name; null when there is none.
const TOperation* OperationNamed(std::string_view name);
// The operation that has that option (and the option itself); null when none has.
const TOperation* OperationOfFlag(std::string_view flag, const TOperationOption** option);
// The arguments an option's value gives, or TOptionError.
TOperationArgs ParseOptionValue(const TOperationOption& option, const std::string& text);
// The arguments of a step of that operation that the option and its value (ignored for an
// option without one) give; with a slotted option, the arguments of the step so far (null:
// the operation's Defaults) with this option's argument set. TOptionError for a bad value.
TOperationArgs OptionArgs(const TOperation& operation, const TOperationOption& option,
                          const std::string& text, const TOperationArgs* sofar = nullptr);
// A whole decimal number within [lo, hi], or TOptionError naming the option.
int ParseWholeNumber(const std::string& flag, const std::string& text, int lo, int hi);
// A decimal number with up to `decimals` digits after the point within [lo, hi], as a whole
// number of its 10^-decimals parts ("2.5" with 2 decimals: 250), or TOptionError.
int ParseDecimal(const std::string& flag, const std::string& text, int lo, int hi, int decimals);
// A colour as six hexadecimal digits RRGGBB (0xRRGGBB), or TOptionError naming the option.
int ParseColour(const std::string& flag, const std::string& text);
// The usage's lines for every operation's options, as --help shows them.
std::string OperationUsage();
