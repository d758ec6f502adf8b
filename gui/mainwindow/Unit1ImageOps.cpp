// The picture operations of the menus (Image Processing, View > Flip/Rotate): one handler for
// every operation declared in ops/Operations.h, and the dialogs that ask for their arguments.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <algorithm>
#include <cstring>
#include <optional>

#include "base/Exception.h"
#include "dialogs/Unit4.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "mainwindow/Unit1.h"
#include "ops/Operations.h"
#include "toolkit/Guard.h"
#include "toolkit/LongWork.h"

namespace {

// The dialogs the declarations name, by their keys: each asks for the arguments and gives
// none when it is cancelled.
struct TOperationDialog {
    const char* Key;
    std::optional<TOperationArgs> (*Ask)(const TBitmap& shown, const TBitmap& committed);
};

const TOperationDialog OperationDialogs[] = {
    {"threshold",
     [](const TBitmap& shown, const TBitmap& committed) -> std::optional<TOperationArgs> {
         if (ThresholdDlg->ShowModal(shown, committed) != mrOk)
             return std::nullopt;
         return TOperationArgs{{ThresholdDlg->ScrollBar1->value()}};
     }},
    {"lowpass",
     [](const TBitmap& shown, const TBitmap& committed) -> std::optional<TOperationArgs> {
         if (LowPassDlg->ShowModal(shown, committed) != mrOk)
             return std::nullopt;
         return TOperationArgs{{LowPassDlg->ScrollBar1->value()}};
     }},
    // The picture keeps its own pixel format and palette: whole pixels move, so a colour
    // picture keeps every colour, and an 8-bit one keeps each pixel's byte. With no item
    // checked no mapping applies: the picture stays as it is and is committed.
    {"flip-rotate",
     [](const TBitmap&, const TBitmap&) -> std::optional<TOperationArgs> {
         if (FlipRotateDlg->ShowModal() != mrOk)
             return std::nullopt;
         const std::optional<TFlipRotate> how = FlipRotateDlg->Choice();
         return TOperationArgs{{how ? int(*how) : -1}};
     }},
};

const TOperationDialog* DialogOf(const TOperation& op) {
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
// from the layout's.
void TForm1::BindOperations() {
    std::vector<QMenu*> parted;
    for (const TOperation& op : Operations()) {
        auto* action = findChild<QAction*>(QString::fromUtf8(op.Action));
        if (!action) {
            auto* menu = findChild<QMenu*>(QString::fromUtf8(op.Menu));
            if (!menu)
                throw Exception(std::string("no menu ") + op.Menu + " for " + op.Name);
            if (std::find(parted.begin(), parted.end(), menu) == parted.end()) {
                if (!menu->actions().isEmpty())
                    menu->addSeparator();
                parted.push_back(menu);
            }
            action = menu->addAction(QString::fromUtf8(op.Caption));
            action->setObjectName(QString::fromUtf8(op.Action));
            if (op.Shortcut)
                action->setShortcut(QKeySequence(QString::fromUtf8(op.Shortcut)));
        }
        connect(action, &QAction::triggered, this,
                Guarded([this, &op](auto&&...) { RunOperation(op); }));
        operationActions_.push_back(action);
    }
}

void TForm1::EnableOperations(bool enabled) {
    for (QAction* action : operationActions_)
        action->setEnabled(enabled);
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
        args = WithRestored(WorkingBitmap(), Editor.BackupBitmap,
                            [this, dialog](const TBitmap& shown) {
                                return dialog->Ask(shown, Editor.BackupBitmap);
                            });
    }
    if (!args)
        return;
    Restore(WorkingBitmap(), Editor.BackupBitmap);
    TBitmap& working = WorkingBitmap();
    if (!working.Empty() && (!op.Changes || op.Changes(*args))) {
        const TBitmap& source = working;
        TBitmap result;
        RunLongWork(this, QString::fromUtf8(op.WorkLabel), [&source, &result, &op, &args] {
            op.Apply(source, result, *args, 0);
            WorkCheck();
        });
        working.TakeFrom(result);
    }
    CommitEdit(WorkingBitmap(), Editor);
}
