// The image-operation commands through the real menu actions and dialogs: what OK and Cancel
// leave in the picture and its committed copy, the live previews, and what the dialogs keep
// from one showing to the next.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QScrollBar>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bitmap/TCanvas.h"
#include "core/ops/ReferenceKernels.h"
#include "dialogs/Unit4.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "mainwindow/Unit1.h"
#include "ops/ByteRaster.h"
#include "ops/Operations.h"
#include "support/FormsFixture.h"

namespace {

enum class Command { Complement, Threshold, LowPass, FlipRotate };

const char* CommandName(Command c) {
    switch (c) {
    case Command::Complement:
        return "Complement";
    case Command::Threshold:
        return "Threshold";
    case Command::LowPass:
        return "LowPass";
    case Command::FlipRotate:
        return "FlipRotate";
    }
    return "?";
}

QAction* ActionOf(Command c) {
    switch (c) {
    case Command::Complement:
        return Form1->Complement1;
    case Command::Threshold:
        return Form1->Thresholding1;
    case Command::LowPass:
        return Form1->LowPassFiltering1;
    case Command::FlipRotate:
        return Form1->FlipRotate1;
    }
    return nullptr;
}

TDialog* DialogOf(Command c) {
    switch (c) {
    case Command::Threshold:
        return ThresholdDlg;
    case Command::LowPass:
        return LowPassDlg;
    case Command::FlipRotate:
        return FlipRotateDlg;
    default:
        return nullptr;
    }
}

QScrollBar* ScrollBarOf(Command c) {
    return c == Command::Threshold ? ThresholdDlg->ScrollBar1
           : c == Command::LowPass ? LowPassDlg->ScrollBar1
                                   : nullptr;
}

TImage* PreviewOf(Command c) {
    return c == Command::Threshold ? ThresholdDlg->Image1
           : c == Command::LowPass ? LowPassDlg->Image1
                                   : nullptr;
}

// The picture after the operation, by the plain per-pixel rules.
void Expected(Command c, int setting, const TBitmap& before, TBitmap& out) {
    out.Assign(before);
    switch (c) {
    case Command::Complement:
        reference::Complement(RasterOf(out));
        break;
    case Command::Threshold:
        reference::Threshold(RasterOf(out), RasterOf(out), setting);
        break;
    case Command::LowPass:
        reference::LowPass(RasterOf(out), setting);
        break;
    case Command::FlipRotate:
        if (setting >= 2)
            out.SetSize(before.Height(), before.Width());
        reference::FlipRotate(ConstRasterOf(before), RasterOf(out), setting);
        break;
    }
}

// The preview that a scroll bar position shows: the thresholded committed picture over the
// preview's own size, or the committed picture filtered N times.
void ExpectedPreview(Command c, int setting, const TBitmap& openedWith, const TBitmap& backup,
                     TBitmap& out) {
    if (c == Command::Threshold) {
        out.Assign(openedWith);
        reference::Threshold(ConstRasterOf(backup), RasterOf(out), setting);
    } else {
        out.Assign(backup);
        reference::LowPass(RasterOf(out), setting);
    }
}

// A mark that is on the shown picture but not committed, drawn as the selection frame is:
// through the canvas, in pen mode black.
void DrawMark(TBitmap& b) {
    TCanvas& c = b.Canvas();
    c.Pen.Mode = pmBlack;
    c.Pen.Width = 1;
    c.Brush.Style = bsClear;
    c.Rectangle(2, 1, 10, 6);
}

class ImageOpsTest : public FormsTest {
  protected:
    // Runs the command; respond gets its dialog once it is up and must close it.
    void Run(Command c, std::function<void()> respond = {}) {
        if (TDialog* dlg = DialogOf(c)) {
            WhenModal([dlg, respond](QWidget* shown) {
                EXPECT_EQ(shown, dlg);
                if (shown == dlg && respond)
                    respond();
                if (dlg->isVisible())
                    dlg->reject();
            });
        }
        ActionOf(c)->trigger();
    }

    static void Click(TDialog* dlg, bool ok) {
        dlg->findChild<QPushButton*>(ok ? QStringLiteral("OKBtn") : QStringLiteral("CancelBtn"))
            ->click();
    }
};

// ---- OK and Cancel ----

struct CommandCase {
    Command command;
    int setting; // threshold, passes or operation code; -1: the scroll bar is not moved
    bool ok;
    TPixelFormat format;
    bool marked; // an uncommitted mark is on the shown picture
};

std::string CaseName(const CommandCase& c) {
    std::string name = CommandName(c.command);
    if (c.setting >= 0)
        name += std::to_string(c.setting);
    name += c.ok ? "_Ok" : "_Cancel";
    name += c.format == pf8bit ? "_8bit" : c.format == pf24bit ? "_24bit" : "_32bit";
    if (c.marked)
        name += "_Marked";
    return name;
}

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << CaseName(c);
}

std::vector<CommandCase> CommandCases() {
    std::vector<CommandCase> cases;
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        for (bool marked : {false, true}) {
            cases.push_back({Command::Complement, -1, true, pf, marked});
            for (bool ok : {true, false}) {
                cases.push_back({Command::Threshold, 128, ok, pf, marked});
                cases.push_back({Command::LowPass, 2, ok, pf, marked});
                cases.push_back({Command::FlipRotate, 2, ok, pf, marked});
            }
        }
        // The scroll bars stand at 0 at the first opening: OK without moving them thresholds
        // at 0 (every byte 255) and filters no pass (the picture unchanged, still committed).
        cases.push_back({Command::Threshold, -1, true, pf, false});
        cases.push_back({Command::LowPass, -1, true, pf, true});
        cases.push_back({Command::Threshold, 255, true, pf, false});
        cases.push_back({Command::LowPass, 15, true, pf, false});
        for (int code : {0, 1, 3})
            cases.push_back({Command::FlipRotate, code, true, pf, false});
    }
    return cases;
}

class CommandTest : public ImageOpsTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, ProcessesTheShownPictureAndCommitsItOnOk) {
    const CommandCase& p = GetParam();
    TBitmap picture;
    FillPattern(picture, 13, 7, p.format, 5);
    LoadPicture(picture);
    State().StartX = 3, State().StartY = 4, State().EndX = 9, State().EndY = 2;
    if (p.marked)
        DrawMark(Working());
    TBitmap committed, shown;
    committed.Assign(State().BackupBitmap);
    shown.Assign(Working());

    TBitmap preview;
    bool previewSeen = false;
    Run(p.command, [&] {
        if (p.setting >= 0) {
            if (QScrollBar* bar = ScrollBarOf(p.command))
                bar->setValue(p.setting);
            else
                FlipRotateDlg->RadioGroup1->Button(p.setting)->click();
        }
        if (TImage* view = PreviewOf(p.command)) {
            previewSeen = true;
            preview.Assign(view->Picture());
            EXPECT_TRUE(view->Stretch());
            EXPECT_FALSE(view->AutoSize());
            EXPECT_EQ(view->size(), QSize(200, 200));
        }
        Click(DialogOf(p.command), p.ok);
    });

    // A mark is not part of the picture: the command wipes it first and works on the
    // committed picture, which the preview also shows until the scroll bar moves.
    if (previewSeen) {
        TBitmap expectedPreview;
        if (p.setting >= 0)
            ExpectedPreview(p.command, p.setting, committed, committed, expectedPreview);
        else
            expectedPreview.Assign(committed);
        EXPECT_TRUE(SameBitmap(preview, expectedPreview));
    }

    const int setting = p.setting >= 0 ? p.setting : 0;
    TBitmap expected;
    if (p.ok)
        Expected(p.command, setting, committed, expected);
    else
        expected.Assign(committed);
    // Cancel leaves the picture on view as it was, a mark included.
    EXPECT_TRUE(SameBitmap(Working(), p.ok ? expected : shown));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, p.ok ? expected : committed));
    EXPECT_EQ(Working().PixelFormat(), p.format);
    EXPECT_EQ(Form1->Image1->size(), QSize(expected.Width(), expected.Height()));

    // A later restore (as every drag does first) wipes a new mark and shows the result.
    DrawMark(Working());
    Restore(Working(), State().BackupBitmap);
    EXPECT_TRUE(SameBitmap(Working(), p.ok ? expected : committed));

    EXPECT_EQ(State().Tool, ToolSelect);
    EXPECT_EQ(State().DragMode, DragIdle);
    EXPECT_EQ(State().ScaleFactor, 1.0f);
    EXPECT_EQ(State().StartX, 3);
    EXPECT_EQ(State().EndY, 2);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); // the busy cursor is gone again
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandTest, ::testing::ValuesIn(CommandCases()),
                         [](const auto& info) { return CaseName(info.param); });

// ---- the previews ----

struct PreviewCase {
    Command command;
    TPixelFormat format;
    std::vector<int> positions;
};

class PreviewTest : public ImageOpsTest, public ::testing::WithParamInterface<PreviewCase> {};

// Each position computes its preview afresh from the committed picture, never from the
// previous preview.
TEST_P(PreviewTest, FollowsTheScrollBar) {
    const PreviewCase& p = GetParam();
    TBitmap picture;
    FillPattern(picture, 37, 21, p.format, 9);
    LoadPicture(picture);
    Run(p.command, [&] {
        for (int position : p.positions) {
            ScrollBarOf(p.command)->setValue(position);
            TBitmap expected;
            ExpectedPreview(p.command, position, picture, picture, expected);
            EXPECT_TRUE(SameBitmap(PreviewOf(p.command)->Picture(), expected))
                << "at position " << position;
        }
        Click(DialogOf(p.command), false);
    });
    EXPECT_TRUE(SameBitmap(Working(), picture));
}

INSTANTIATE_TEST_SUITE_P(
    Previews, PreviewTest,
    ::testing::Values(PreviewCase{Command::Threshold, pf8bit, {128, 40, 255, 0}},
                      PreviewCase{Command::Threshold, pf24bit, {100, 200, 1}},
                      PreviewCase{Command::LowPass, pf8bit, {3, 1, 15, 0}},
                      PreviewCase{Command::LowPass, pf24bit, {2, 5}}),
    [](const auto& info) {
        return std::string(CommandName(info.param.command)) +
               (info.param.format == pf8bit ? "_8bit" : "_24bit");
    });

class ReopenTest : public ImageOpsTest, public ::testing::WithParamInterface<Command> {};

// The scroll bar keeps its position, but the reopened dialog shows the picture unprocessed
// (not the last preview) until the bar moves; OK applies the kept position.
TEST_P(ReopenTest, KeepsTheScrollBarAndShowsTheUnprocessedPicture) {
    const Command c = GetParam();
    const int position = c == Command::Threshold ? 100 : 3;
    TBitmap picture;
    FillPattern(picture, 19, 11, pf8bit, 3);
    LoadPicture(picture);
    Run(c, [&] {
        ScrollBarOf(c)->setValue(position);
        Click(DialogOf(c), false);
    });
    // The last preview stays in the hidden dialog after Cancel.
    TBitmap lastPreview;
    ExpectedPreview(c, position, picture, picture, lastPreview);
    EXPECT_TRUE(SameBitmap(PreviewOf(c)->Picture(), lastPreview));

    Run(c, [&] {
        EXPECT_EQ(ScrollBarOf(c)->value(), position);
        EXPECT_TRUE(SameBitmap(PreviewOf(c)->Picture(), picture));
        Click(DialogOf(c), true);
    });
    TBitmap expected;
    Expected(c, position, picture, expected);
    EXPECT_TRUE(SameBitmap(Working(), expected));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, expected));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ReopenTest,
                         ::testing::Values(Command::Threshold, Command::LowPass),
                         [](const auto& info) { return std::string(CommandName(info.param)); });

// A committed picture smaller than the shown one (which no command leaves behind, but the
// preview must not rely on it): thresholding writes the part both cover and keeps the rest
// of the preview as opened; the filter preview takes the committed picture's size.
TEST_F(ImageOpsTest, PreviewOfASmallerCommittedPictureStaysInsideIt) {
    TBitmap loaded, small;
    FillPattern(loaded, 40, 30, pf24bit, 2);
    FillPattern(small, 9, 5, pf24bit, 4);
    LoadPicture(loaded);
    State().BackupBitmap.Assign(small);
    // Each preview starts from the committed picture restored over the shown one.
    TBitmap picture;
    picture.Assign(loaded);
    Restore(picture, small);

    Run(Command::Threshold, [&] {
        ThresholdDlg->ScrollBar1->setValue(90);
        TBitmap expected;
        ExpectedPreview(Command::Threshold, 90, picture, small, expected);
        EXPECT_TRUE(SameBitmap(ThresholdDlg->Image1->Picture(), expected));
        Click(ThresholdDlg, false);
    });
    Run(Command::LowPass, [&] {
        LowPassDlg->ScrollBar1->setValue(2);
        TBitmap expected;
        ExpectedPreview(Command::LowPass, 2, picture, small, expected);
        EXPECT_TRUE(SameBitmap(LowPassDlg->Image1->Picture(), expected));
        Click(LowPassDlg, false);
    });
    State().BackupBitmap.Clear();
    Run(Command::Threshold, [&] {
        ThresholdDlg->ScrollBar1->setValue(91);
        // Nothing committed: the picture as it stands (Cancel left it as it was).
        EXPECT_TRUE(SameBitmap(ThresholdDlg->Image1->Picture(), loaded));
        Click(ThresholdDlg, false);
    });
    // Cancel left the shown picture as it was.
    EXPECT_TRUE(SameBitmap(Working(), loaded));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// After Complement the previews start from the complemented picture.
TEST_F(ImageOpsTest, PreviewStartsFromTheLastCommittedResult) {
    TBitmap picture, complemented;
    FillPattern(picture, 16, 9, pf8bit, 8);
    LoadPicture(picture);
    Run(Command::Complement);
    Expected(Command::Complement, 0, picture, complemented);
    Run(Command::Threshold, [&] {
        ThresholdDlg->ScrollBar1->setValue(60);
        TBitmap expected;
        ExpectedPreview(Command::Threshold, 60, complemented, complemented, expected);
        EXPECT_TRUE(SameBitmap(ThresholdDlg->Image1->Picture(), expected));
        Click(ThresholdDlg, false);
    });
    EXPECT_TRUE(SameBitmap(Working(), complemented));
}

class SelectionFrameTest : public ImageOpsTest, public ::testing::WithParamInterface<Command> {};

// A selection frame dragged on the view is on the shown picture only: it vanishes when the
// command starts, so neither the preview nor the result holds it.
TEST_P(SelectionFrameTest, IsNeitherPreviewedNorProcessed) {
    const Command c = GetParam();
    const int setting = c == Command::Threshold ? 100 : 2;
    TBitmap picture;
    FillPattern(picture, 24, 16, pf8bit, 13);
    LoadPicture(picture);
    Drag(QPoint(3, 2), QPoint(15, 11));
    ASSERT_FALSE(SameBitmap(Working(), picture)) << "the drag left no frame";

    Run(c, [&] {
        ScrollBarOf(c)->setValue(setting);
        TBitmap expected;
        ExpectedPreview(c, setting, picture, picture, expected);
        EXPECT_TRUE(SameBitmap(PreviewOf(c)->Picture(), expected));
        Click(DialogOf(c), true);
    });
    TBitmap expected;
    Expected(c, setting, picture, expected);
    EXPECT_TRUE(SameBitmap(Working(), expected));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, expected));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SelectionFrameTest,
                         ::testing::Values(Command::Threshold, Command::LowPass),
                         [](const auto& info) { return std::string(CommandName(info.param)); });

// ---- Flip/Rotate ----

// The radio group keeps the item picked last, also when that showing was cancelled.
TEST_F(ImageOpsTest, FlipRotateKeepsThePickedItemAfterCancel) {
    TBitmap picture;
    FillPattern(picture, 6, 4, pf8bit, 6);
    LoadPicture(picture);
    Run(Command::FlipRotate, [&] {
        EXPECT_EQ(FlipRotateDlg->RadioGroup1->ItemIndex(), 0);
        FlipRotateDlg->RadioGroup1->Button(3)->click();
        Click(FlipRotateDlg, false);
    });
    EXPECT_TRUE(SameBitmap(Working(), picture));
    Run(Command::FlipRotate, [&] {
        EXPECT_EQ(FlipRotateDlg->RadioGroup1->ItemIndex(), 3);
        Click(FlipRotateDlg, true);
    });
    EXPECT_EQ(Working().Width(), 4);
    EXPECT_EQ(Working().Height(), 6);
    EXPECT_EQ(State().BackupBitmap.Width(), 4);
    EXPECT_EQ(State().BackupBitmap.Height(), 6);
}

// Two quarter turns clockwise equal the two flips; the colour picture keeps its colours.
TEST_F(ImageOpsTest, TwoQuarterTurnsEqualBothFlips) {
    TBitmap picture;
    FillPattern(picture, 7, 3, pf24bit, 12);
    LoadPicture(picture);
    auto apply = [this](int code) {
        Run(Command::FlipRotate, [code] {
            FlipRotateDlg->RadioGroup1->Button(code)->click();
            Click(FlipRotateDlg, true);
        });
    };
    apply(2);
    apply(2);
    TBitmap turned;
    turned.Assign(Working());
    LoadPicture(picture);
    apply(0);
    apply(1);
    EXPECT_TRUE(SameBitmap(Working(), turned));
    EXPECT_EQ(Working().PixelFormat(), pf24bit);
}

// ---- the view follows the picture ----

// Collects what a widget paints.
class PaintRecorder : public QObject {
  public:
    explicit PaintRecorder(QWidget* w) : widget_(w) { w->installEventFilter(this); }
    ~PaintRecorder() override { widget_->removeEventFilter(this); }
    QRegion painted;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == widget_ && e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }

  private:
    QWidget* widget_;
};

// The commands write the pixels and do nothing else for the view: the picture tells its view
// what changed, and the view repaints it.
TEST_F(ImageOpsTest, TheViewRepaintsWhatACommandWrote) {
    for (const Command c :
         {Command::Complement, Command::Threshold, Command::LowPass, Command::FlipRotate}) {
        TBitmap picture;
        FillPattern(picture, 40, 30, pf24bit, 7);
        LoadPicture(picture);
        QApplication::processEvents();
        PaintRecorder view(Form1->Image1);
        Run(c, [c] {
            if (QScrollBar* bar = ScrollBarOf(c))
                bar->setValue(1);
            Click(DialogOf(c), true);
        });
        QApplication::processEvents();
        EXPECT_TRUE(view.painted.contains(Form1->Image1->rect())) << CommandName(c);
    }
}

// A move of a preview's scroll bar repaints the preview.
TEST_F(ImageOpsTest, ThePreviewRepaintsWhenTheScrollBarMoves) {
    for (const Command c : {Command::Threshold, Command::LowPass}) {
        TBitmap picture;
        FillPattern(picture, 40, 30, pf8bit, 8);
        LoadPicture(picture);
        Run(c, [c] {
            QApplication::processEvents();
            PaintRecorder preview(PreviewOf(c));
            ScrollBarOf(c)->setValue(ScrollBarOf(c)->value() == 3 ? 4 : 3);
            QApplication::processEvents();
            EXPECT_TRUE(preview.painted.contains(PreviewOf(c)->rect())) << CommandName(c);
            Click(DialogOf(c), false);
        });
    }
}

} // namespace

namespace {

// Every declared operation has its menu item, with its caption, in the menu its declaration
// names, and the window knows the dialog it asks for.
TEST_F(ImageOpsTest, EveryDeclaredOperationHasItsMenuItem) {
    for (const TOperation& op : Operations()) {
        auto* menu = Form1->findChild<QMenu*>(QString::fromUtf8(op.Menu));
        ASSERT_NE(menu, nullptr) << op.Name;
        QAction* item = nullptr;
        for (QAction* a : menu->actions())
            if (a->objectName() == QString::fromUtf8(op.Action))
                item = a;
        ASSERT_NE(item, nullptr) << op.Name;
        EXPECT_EQ(item->text(), QString::fromUtf8(op.Caption)) << op.Name;
        if (op.Dialog) {
            EXPECT_TRUE(HasOperationDialog(op.Dialog)) << op.Name;
        }
    }
}

} // namespace
