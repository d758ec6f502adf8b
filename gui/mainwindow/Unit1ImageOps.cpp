// The picture operations of the menus (Image Processing, View > Flip/Rotate): one handler for
// every operation declared in ops/Operations.h, and the dialogs that ask for their arguments.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "base/Exception.h"
#include "dialogs/AdjustDlg.h"
#include "dialogs/CanvasSizeDlg.h"
#include "dialogs/ReduceColoursDlg.h"
#include "dialogs/ResizeDlg.h"
#include "dialogs/Unit4.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "mainwindow/Unit1.h"
#include "ops/Operations.h"
#include "toolkit/Guard.h"
#include "toolkit/LongWork.h"
#include "toolkit/TImage.h"

namespace {

// What a command hands the dialog that asks for its operation's arguments: the picture on
// view (which a live preview in the main view writes), the committed one, and the selection.
struct TAskContext {
    QWidget* Owner;
    const TOperation& Operation;
    const TBitmap& Shown; // the picture on view as a restore would leave it
    TBitmap& View;        // the picture on view itself, for a live preview in the main view
    const TBitmap& Committed;
    TRect Selection;
    std::uint32_t FillColour; // the tools' fill colour, 0xRRGGBB
    TImage* ViewImage;        // the main view
};

// The dialogs the declarations name, by their keys: each asks for the arguments and gives
// none when it is cancelled.
struct TOperationDialog {
    const char* Key;
    std::optional<TOperationArgs> (*Ask)(const TAskContext& c);
    // Whether the command needs a selection to be enabled.
    bool NeedsSelection = false;
    // Whether the dialog previews in the main view (writing View).
    bool PreviewsInView = false;
};

std::optional<TOperationArgs> AskAdjustment(const TAskContext& c, const QString& title,
                                            std::vector<TAdjustValue> values) {
    TAdjustDlg dialog(c.Owner, title, std::move(values), c.Operation, c.Committed, c.View);
    // The view shows a part of a large picture, at its own size or stretched over the view
    // (zoomed); a margin keeps a scroll bar's step inside what was worked out.
    dialog.SetVisiblePart([view = c.ViewImage](int width, int height) {
        const TRect whole{0, 0, width, height};
        const QRect shown = view->visibleRegion().boundingRect();
        if (shown.isEmpty() || view->width() <= 0 || view->height() <= 0)
            return whole;
        const double sx = view->Stretch() ? double(width) / view->width() : 1.0;
        const double sy = view->Stretch() ? double(height) / view->height() : 1.0;
        constexpr int margin = 32;
        return TRect{int(std::floor(shown.left() * sx)) - margin,
                     int(std::floor(shown.top() * sy)) - margin,
                     int(std::ceil((shown.right() + 1) * sx)) + margin,
                     int(std::ceil((shown.bottom() + 1) * sy)) + margin}
            .Intersected(whole);
    });
    if (dialog.ShowModal() != mrOk)
        return std::nullopt;
    return dialog.Args();
}

const TOperationDialog OperationDialogs[] = {
    {"threshold",
     [](const TAskContext& c) -> std::optional<TOperationArgs> {
         if (ThresholdDlg->ShowModal(c.Shown, c.Committed) != mrOk)
             return std::nullopt;
         return TOperationArgs{{ThresholdDlg->ScrollBar1->value()}};
     }},
    {"lowpass",
     [](const TAskContext& c) -> std::optional<TOperationArgs> {
         if (LowPassDlg->ShowModal(c.Shown, c.Committed) != mrOk)
             return std::nullopt;
         return TOperationArgs{{LowPassDlg->ScrollBar1->value()}};
     }},
    // The selection's rectangle, as Copy takes it.
    {"selection",
     [](const TAskContext& c) -> std::optional<TOperationArgs> {
         const TRect& r = c.Selection;
         if (r.IsEmpty())
             return std::nullopt;
         return TOperationArgs{{r.Left, r.Top, r.Width(), r.Height()}};
     },
     true},
    {"resize",
     [](const TAskContext& c) -> std::optional<TOperationArgs> {
         TResizeDlg dialog(c.Owner, c.Committed.Width(), c.Committed.Height());
         if (dialog.ShowModal() != mrOk)
             return std::nullopt;
         return dialog.Args();
     }},
    {"canvas-size",
     [](const TAskContext& c) -> std::optional<TOperationArgs> {
         TCanvasSizeDlg dialog(c.Owner, c.Committed.Width(), c.Committed.Height());
         TOperationArgs args;
         if (dialog.ShowModal() != mrOk || !dialog.GetArgs(args))
             return std::nullopt;
         return args;
     }},
    {"brightness-contrast",
     [](const TAskContext& c) {
         return AskAdjustment(c, QStringLiteral("Brightness/Contrast"),
                              {{QStringLiteral("Brightness"), -100, 100, 0},
                               {QStringLiteral("Contrast"), -100, 100, 0}});
     },
     false, true},
    {"hue-saturation",
     [](const TAskContext& c) {
         return AskAdjustment(c, QStringLiteral("Hue/Saturation"),
                              {{QStringLiteral("Hue"), -180, 180, 0},
                               {QStringLiteral("Saturation"), -100, 100, 0},
                               {QStringLiteral("Lightness"), -100, 100, 0}});
     },
     false, true},
    // The radius in tenths of a pixel on the slider (hundredths for the operation).
    {"sharpen",
     [](const TAskContext& c) {
         return AskAdjustment(c, QStringLiteral("Sharpen"),
                              {{QStringLiteral("Radius"), 5, 100, 10, 1, 10},
                               {QStringLiteral("Amount (%)"), 0, 500, 100},
                               {QStringLiteral("Threshold"), 0, 255, 0}});
     },
     false, true},
    // The angle in tenths of a degree on the slider (hundredths for the operation) and the
    // colour of the new corners, the tools' fill colour to begin with.
    {"rotate",
     [](const TAskContext& c) {
         return AskAdjustment(
             c, QStringLiteral("Rotate"),
             {{QStringLiteral("Angle (degrees, clockwise)"), -3600, 3600, 0, 1, 10},
              {.Name = QStringLiteral("Fill colour"),
               .Min = 0,
               .Max = 0,
               .Start = int(c.FillColour),
               .Colour = true}});
     },
     false, true},
    {"reduce-colours",
     [](const TAskContext& c) -> std::optional<TOperationArgs> {
         TReduceColoursDlg dialog(c.Owner, c.Operation, c.Committed, c.View);
         if (dialog.ShowModal() != mrOk)
             return std::nullopt;
         return dialog.Args();
     },
     false, true},
    // The picture keeps its own pixel format and palette: whole pixels move, so a colour
    // picture keeps every colour, and an 8-bit one keeps each pixel's byte. With no item
    // checked no mapping applies: the picture stays as it is and is committed.
    {"flip-rotate",
     [](const TAskContext&) -> std::optional<TOperationArgs> {
         if (FlipRotateDlg->ShowModal() != mrOk)
             return std::nullopt;
         const std::optional<TFlipRotate> how = FlipRotateDlg->Choice();
         return TOperationArgs{{how ? int(*how) : -1}};
     }},
};

const TOperationDialog* DialogOf(const TOperation& op) {
    if (!op.Dialog)
        return nullptr;
    for (const TOperationDialog& d : OperationDialogs)
        if (std::strcmp(d.Key, op.Dialog) == 0)
            return &d;
    return nullptr;
}

// Calls show(picture) with the picture as a restore would leave it on view (the committed
// picture drawn over the shown one), leaving the shown picture and its marks alone.
template <class Show> auto WithRestored(const TBitmap& shown, const TBitmap& committed, Show show) {
    if (committed.Empty() ||
        (shown.Width() == committed.Width() && shown.Height() == committed.Height() &&
         shown.PixelFormat() == committed.PixelFormat()))
        return show(committed.Empty() ? shown : committed);
    TBitmap restored;
    restored.Assign(shown);
    Restore(restored, committed);
    return show(restored);
}

} // namespace

bool HasOperationDialog(const char* key) {
    for (const TOperationDialog& d : OperationDialogs)
        if (std::strcmp(d.Key, key) == 0)
            return true;
    return false;
}

// Each operation's menu item is the layout's, when it has one of that name, or else made at
// the end of the menu its declaration names, after a separator that parts the items made so
// from the layout's. A declared key goes to a layout's item that has none of its own.
void TForm1::BindOperations() {
    std::vector<QMenu*> parted;
    for (const TOperation& op : Operations()) {
        auto* action = findChild<QAction*>(QString::fromUtf8(op.Action));
        if (!action) {
            auto* menu = MenuOfOperations(op.Menu);
            if (!menu)
                throw Exception(std::string("no menu ") + op.Menu + " for " + op.Name);
            if (std::find(parted.begin(), parted.end(), menu) == parted.end()) {
                if (!menu->actions().isEmpty())
                    menu->addSeparator();
                parted.push_back(menu);
            }
            action = menu->addAction(QString::fromUtf8(op.Caption));
            action->setObjectName(QString::fromUtf8(op.Action));
        }
        if (op.Shortcut && action->shortcut().isEmpty())
            action->setShortcut(QKeySequence(QString::fromUtf8(op.Shortcut)));
        connect(action, &QAction::triggered, this,
                Guarded([this, &op](auto&&...) { RunOperation(op); }));
        operationActions_.push_back(action);
    }
}

// The menus beyond the layout's that operations go into, each made when the first of them
// asks for it, just after the menu-bar menu it follows.
QMenu* TForm1::MenuOfOperations(const char* name) {
    const QString objectName = QString::fromUtf8(name);
    if (auto* menu = findChild<QMenu*>(objectName))
        return menu;
    struct TNewMenu {
        const char* Name;
        const char* Title;
        const char* After;
    };
    static const TNewMenu newMenus[] = {{"Image1", "Image", "View1"}};
    for (const TNewMenu& m : newMenus) {
        if (objectName != QString::fromUtf8(m.Name))
            continue;
        auto* after = findChild<QMenu*>(QString::fromUtf8(m.After));
        auto* menu = new QMenu(QString::fromUtf8(m.Title), MainMenu1);
        menu->setObjectName(objectName);
        const QList<QAction*> bar = MainMenu1->actions();
        const qsizetype at = after ? bar.indexOf(after->menuAction()) : -1;
        if (at >= 0 && at + 1 < bar.size())
            MainMenu1->insertMenu(bar[at + 1], menu);
        else
            MainMenu1->addMenu(menu);
        return menu;
    }
    return nullptr;
}

void TForm1::EnableOperations(bool enabled) {
    const bool selection = Editor.Tool == ToolSelect && !SelectionOf(Editor).IsEmpty();
    const std::vector<TOperation>& ops = Operations();
    for (std::size_t i = 0; i < operationActions_.size(); ++i) {
        const TOperationDialog* dialog = DialogOf(ops[i]);
        operationActions_[i]->setEnabled(enabled &&
                                         (!dialog || !dialog->NeedsSelection || selection));
    }
}

// The picture that takes the working picture's place tells the view that it changed; so the
// command does not repaint.
//
// It starts from the committed picture: a selection frame or a clip still being placed is not
// part of the picture, so it is wiped first (as Copy does), never processed. With a dialog
// that happens only once the user confirms: Cancel leaves the frame and the clip on view as
// they were, and the dialog's preview shows the committed picture. The operation runs as long
// work from the working picture into a new one, which then takes its place; the picture on
// view is only read meanwhile, and a cancel or an error leaves it as it was, with no commit.
void TForm1::RunOperation(const TOperation& op) {
    std::optional<TOperationArgs> args = op.Defaults;
    if (op.Dialog) {
        const TOperationDialog* dialog = DialogOf(op);
        if (!dialog)
            throw Exception(std::string("no dialog ") + op.Dialog + " for " + op.Name);
        if (dialog->PreviewsInView) {
            // The live preview writes the picture on view; when the dialog closes the view
            // shows again exactly what it showed before (palette, pixels and marks).
            TBitmap before;
            before.Assign(WorkingBitmap());
            struct TPutBack {
                TBitmap& Working;
                const TBitmap& Before;
                ~TPutBack() {
                    // A preview of another shape or format (a palette picture made from a
                    // colour one) goes as a whole.
                    if (Working.Width() != Before.Width() || Working.Height() != Before.Height() ||
                        Working.PixelFormat() != Before.PixelFormat()) {
                        Working.Assign(Before);
                        return;
                    }
                    if (Working.Palette() != Before.Palette())
                        Working.SetPalette(Before.Palette());
                    Restore(Working, Before);
                }
            } putBack{WorkingBitmap(), before};
            args = dialog->Ask({this, op, before, WorkingBitmap(), Editor.BackupBitmap,
                                SelectionOf(Editor), Editor.FillColor, Image1});
        } else {
            args = WithRestored(
                WorkingBitmap(), Editor.BackupBitmap, [this, &op, dialog](const TBitmap& shown) {
                    return dialog->Ask({this, op, shown, WorkingBitmap(), Editor.BackupBitmap,
                                        SelectionOf(Editor), Editor.FillColor, Image1});
                });
        }
    }
    if (!args)
        return;
    ApplyOperation(op, *args);
    // The selection was of the picture before; the new one has none yet.
    if (const TOperationDialog* dialog = DialogOf(op); dialog && dialog->NeedsSelection) {
        Editor.EndX = Editor.StartX;
        Editor.EndY = Editor.StartY;
    }
}

void TForm1::ApplyOperation(const TOperation& op, const TOperationArgs& args) {
    Restore(WorkingBitmap(), Editor.BackupBitmap);
    TBitmap& working = WorkingBitmap();
    if (!working.Empty() && (!op.Changes || op.Changes(args))) {
        const TBitmap& source = working;
        TBitmap result;
        RunLongWork(this, QString::fromUtf8(op.WorkLabel), [&source, &result, &op, &args] {
            op.Apply(source, result, args, 0);
            WorkCheck();
        });
        working.TakeFrom(result);
        CommitOperation(WorkingBitmap(), Editor, op, args);
    } else {
        CommitEdit(WorkingBitmap(), Editor);
    }
}
