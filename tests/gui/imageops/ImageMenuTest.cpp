// The Image menu and the adjustments after Image Processing's items, as a person uses them:
// their places and keys, the crop's need of a selection, the adjustment dialog's live preview
// in the view and its Cancel, one undo step each, and the window's result against pictavo-cli's
// for the same parameters, byte for byte.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CliComparison.h"
#include "files/PictureFile.h"
#include "mainwindow/Unit1.h"
#include "ops/PictureOps.h"
#include "support/FormsFixture.h"
#include "support/Input.h"
#include "toolkit/TDialog.h"

namespace {

// Drives the main window with typed keys and mouse clicks, then compares pixels with three
// references: the operation functions called directly, the files the command-line tool writes, and
// the picture as loaded. A test usually loads a generated pattern, presses a shortcut, lets events
// run and reads Working(), the picture on view, and State().BackupBitmap, the committed one. For a
// command with a modal dialog, the handler goes to WhenModal before the key is typed, since it
// acts while the dialog is up and closes it with a button. The class only names the suite;
// SameAsCli and the temporary folder are inherited.
class ImageMenuTest : public CliComparingTest {};

// "Image" sits between View and the menus after it; each new item has its key.
TEST_F(ImageMenuTest, TheItemsAreInTheirMenusWithTheirKeys) {
    const QList<QAction*> bar = Form1->MainMenu1->actions();
    const qsizetype view = bar.indexOf(Form1->View1->menuAction());
    ASSERT_GE(view, 0);
    // Guards the bar[view + 1] lookups below: with View as the last menu the index would run past
    // the end of the list. An ASSERT leaves the whole test, so the lines after it can rely on the
    // condition.
    ASSERT_LT(view + 1, bar.size());
    EXPECT_EQ(bar[view + 1]->text(), QStringLiteral("Image"));
    EXPECT_GT(bar.indexOf(Form1->Help1), view + 1);
    EXPECT_EQ(bar[view + 1]->menu()->objectName(), QStringLiteral("Image1"));

    // The menu and item fields hold object names, which findChild looks up; caption and key hold
    // what the user sees. Renaming an object breaks the lookup even when the visible text stays
    // the same.
    struct Case {
        const char* menu;
        const char* item;
        const char* caption;
        const char* key;
    };
    const std::vector<Case> cases = {
        {"Image1", "CropToSelection1", "Crop to Selection", "Ctrl+Shift+X"},
        {"Image1", "AutoCrop1", "Auto Crop", "Ctrl+Alt+X"},
        {"Image1", "Resize1", "Resize...", "Ctrl+R"},
        {"Image1", "CanvasSize1", "Canvas Size...", "Ctrl+Shift+R"},
        {"Image1", "Rotate1801", "Rotate 180\u00b0", "Ctrl+J"},
        {"ImageProcessing1", "Complement1", "Complement", "Ctrl+Shift+I"},
        {"ImageProcessing1", "Greyscale1", "Greyscale", "Ctrl+Shift+G"},
        {"ImageProcessing1", "BrightnessContrast1", "Brightness/Contrast...", "Ctrl+Shift+B"},
        {"ImageProcessing1", "HueSaturation1", "Hue/Saturation...", "Ctrl+Shift+U"},
        {"ImageProcessing1", "ReduceColours1", "Reduce Colours...", "Ctrl+Shift+P"},
    };
    for (const Case& c : cases) {
        QAction* action = Item(c.item);
        ASSERT_NE(action, nullptr) << c.item;
        auto* menu = Form1->findChild<QMenu*>(QString::fromUtf8(c.menu));
        ASSERT_NE(menu, nullptr);
        // Looking the item up by name proves only that it exists somewhere under the form, so its
        // membership in the expected menu is checked separately.
        EXPECT_TRUE(menu->actions().contains(action)) << c.item;
        // The caption is decoded as UTF-8 because one of them holds a degree sign, which is not an
        // ASCII character.
        EXPECT_EQ(action->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromUtf8(c.key))) << c.item;
    }
    // The new adjustments follow the specified items after a separator.
    const QList<QAction*> processing = Form1->ImageProcessing1->actions();
    // Anchors the order to the last of the earlier items: low + 1 must be the separator and low +
    // 2 Greyscale1. The bound check on low + 2 covers both lookups.
    const qsizetype low = processing.indexOf(Form1->LowPassFiltering1);
    ASSERT_GE(low, 0);
    ASSERT_LT(low + 2, processing.size());
    EXPECT_TRUE(processing[low + 1]->isSeparator());
    EXPECT_EQ(processing[low + 2], Item("Greyscale1"));
}

// The keys run the commands; each result is pictavo-cli's for the same parameters, and is one
// step that Undo takes back.
TEST_F(ImageMenuTest, KeysGiveTheCommandLinesResultInOneStep) {
    // One row is one key press on one pixel format. The same name occurs with two formats, so the
    // failure message for the command line's comparison prints the format as well.
    struct Case {
        const char* name;
        TPixelFormat format;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QStringList options;
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const std::vector<Case> cases = {
        {"rotate 180", pf24bit, Qt::Key_J, Qt::ControlModifier, {"--rotate", "180"}},
        {"rotate 180", pf8bit, Qt::Key_J, Qt::ControlModifier, {"--rotate", "180"}},
        {"greyscale", pf24bit, Qt::Key_G, ctrlShift, {"--greyscale"}},
        {"greyscale", pf8bit, Qt::Key_G, ctrlShift, {"--greyscale"}},
        {"complement", pf24bit, Qt::Key_I, ctrlShift, {"--complement"}},
        {"auto crop", pf24bit, Qt::Key_X, Qt::ControlModifier | Qt::AltModifier, {"--autocrop"}},
        {"auto crop", pf8bit, Qt::Key_X, Qt::ControlModifier | Qt::AltModifier, {"--autocrop"}},
    };
    for (const Case& c : cases) {
        TBitmap picture;
        // The sizes are odd and the frame drawn next is uneven, so a crop that mixed up left with
        // right, or width with height, would give another size or other pixels.
        FillPattern(picture, 31, 17, c.format, 9);
        // A frame of the top-left pixel's colour, 3 pixels wide at the left, 2 elsewhere.
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 31; ++x)
                if (x < 3 || y < 2 || x >= 29 || y >= 15)
                    std::memcpy(picture.ScanLine(y) + x * BytesPerPixel(c.format),
                                picture.ScanLine(0), std::size_t(BytesPerPixel(c.format)));
        // This is a second name for the same bitmap, not a copy. It is the reference for both the
        // command line's input and the Undo check, so nothing may write to picture after the frame
        // is drawn.
        const TBitmap& original = picture;
        LoadPicture(picture);
        Idle();
        TypeKey(c.key, c.mods);
        Idle();
        // The unprocessed picture goes in as the input and the tool applies the options to it
        // itself; passing Working() twice would process the result a second time.
        EXPECT_TRUE(SameAsCli(Working(), original, c.options)) << c.name << " " << c.format;
        if (c.options[0] == "--autocrop") {
            // The frame takes 3 columns at the left and 2 at the right, 2 rows at the top and 2 at
            // the bottom: 31 - 3 - 2 = 26 wide and 17 - 2 - 2 = 13 high.
            EXPECT_EQ(QSize(Working().Width(), Working().Height()), QSize(26, 13));
        }
        // The result must be committed as well as shown: a command that changed only the view
        // would pass the comparison above and fail here.
        EXPECT_TRUE(SameBitmap(State().BackupBitmap, Working())) << c.name;
        TypeKey(Qt::Key_Z, Qt::ControlModifier);
        Idle();
        EXPECT_TRUE(SameBitmap(Working(), original)) << c.name << ": Undo";
        // After a single Undo nothing may be left to take back. This also needs loading a picture
        // to start with an empty history, or steps from the previous case would keep the item
        // enabled.
        EXPECT_FALSE(Form1->Undo1->isEnabled()) << c.name << ": more than one step";
    }
    // Checked once after the loop, so messages gathered in any of the cases fail the test; they
    // are joined one to a line for the output.
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Crop to Selection is enabled with a selection only, and takes what Copy would: the
// rectangle dragged, as pictavo-cli's --crop does; the new picture has no selection.
TEST_F(ImageMenuTest, CropTakesTheSelectionAsTheCommandLineDoes) {
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap picture;
        FillPattern(picture, 40, 30, pf, 4);
        LoadPicture(picture);
        Idle();
        QAction* crop = Item("CropToSelection1");
        // From the second format on, this also shows that loading a picture drops what the
        // previous pass left selected.
        EXPECT_FALSE(crop->isEnabled());
        // The drag runs from the lower right to the upper left, so the command has to put the
        // corners in order. The selection then starts at 6,5 and measures 25 - 6 = 19 by 22 - 5 =
        // 17, which leaves out column 25 and row 22.
        Drag({25, 22}, {6, 5});
        Idle();
        EXPECT_TRUE(crop->isEnabled());
        TypeKey(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
        Idle();
        ASSERT_EQ(Working().Width(), 19);
        ASSERT_EQ(Working().Height(), 17);
        TBitmap expected;
        // The expected pixels are computed from the picture as loaded, not from the view, which
        // carries the selection frame. A frame that got into the crop would show up as a
        // difference.
        CropPicture(picture, expected, 6, 5, 19, 17);
        EXPECT_TRUE(SameBitmap(Working(), expected)) << pf;
        EXPECT_TRUE(SameAsCli(Working(), picture, {"--crop", "6,5,19,17"}));
        // The view must shrink with the picture; equal bitmaps alone would not reveal a widget
        // left at 40 by 30.
        EXPECT_EQ(Form1->Image1->size(), QSize(19, 17));
        EXPECT_FALSE(crop->isEnabled());
        TypeKey(Qt::Key_Z, Qt::ControlModifier);
        Idle();
        EXPECT_TRUE(SameBitmap(Working(), picture)) << pf << ": Undo";
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The dialog is titled by its command and shows each value beside its slider; every move shows
// the result in the view at once; OK gives pictavo-cli's result, Cancel the picture exactly as
// it was, with no step.
TEST_F(ImageMenuTest, BrightnessContrastPreviewsInTheViewAndCancelPutsItBack) {
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit})
        for (bool ok : {true, false}) {
            TBitmap picture;
            FillPattern(picture, 33, 21, pf, 6);
            LoadPicture(picture);
            // A selection frame on view: not part of the picture, and back after a Cancel.
            Drag({2, 2}, {12, 9});
            Idle();
            TBitmap marked;
            // Keeps the view as it stood just before the command, frame included. Cancel is
            // measured against this copy, while the committed picture is measured against the one
            // without the frame.
            marked.Assign(Working());
            // Makes sure the drag did leave a frame. Without one, marked and picture would be
            // equal and the Cancel checks could not tell a restored frame from a lost one.
            ASSERT_FALSE(SameBitmap(marked, picture));
            // The expectations on the dialog live in the handler, so if no dialog came up they
            // would be skipped silently. The flag is set first in the handler because a failed
            // ASSERT there returns from the lambda only, not from the test.
            bool shown = false;
            // Registered before the shortcut is typed, since the modal dialog holds up the code
            // that opened it until it is closed. Capturing by reference works because the locals
            // outlive that call.
            WhenModal([&](QWidget* dialog) {
                shown = true;
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Brightness/Contrast"));
                auto* brightness = dialog->findChild<QSlider*>(QStringLiteral("Slider1"));
                auto* contrast = dialog->findChild<QSlider*>(QStringLiteral("Slider2"));
                ASSERT_NE(brightness, nullptr);
                ASSERT_NE(contrast, nullptr);
                TypeKey(Qt::Key_PageUp); // +10, once the dialog has the focus
                EXPECT_EQ(QApplication::focusWidget(), brightness);
                TypeKey(Qt::Key_PageUp);
                TypeKey(Qt::Key_Right); // +1
                TypeKey(Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), contrast);
                TypeKey(Qt::Key_PageDown);
                TypeKey(Qt::Key_PageDown);
                TypeKey(Qt::Key_PageDown);
                // Two page steps and one single step give 10 + 10 + 1 = 21, and three page steps
                // down give -30. The sums hold only if both sliders start at 0, and as the same
                // numbers are expected in all six passes, the dialog must not keep values from its
                // last showing.
                EXPECT_EQ(brightness->value(), 21);
                EXPECT_EQ(contrast->value(), -30);
                EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("Value1"))->text(), "21");
                EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("Value2"))->text(), "-30");
                TBitmap preview;
                // Computed from the unmarked picture in one go with the final values. The match
                // therefore shows that the preview leaves out the selection frame and does not
                // pile up the results of the earlier slider moves.
                BrightnessContrastPicture(picture, preview, 21, -30);
                EXPECT_TRUE(SameBitmap(Working(), preview)) << "the view shows the preview";
                // The click ends the dialog, so everything that needs it open has to be checked
                // before this line.
                Pointer::ClickCentre(dialog->findChild<QPushButton*>(
                    ok ? QStringLiteral("OKBtn") : QStringLiteral("CancelBtn")));
            });
            TypeKey(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
            Idle();
            ASSERT_TRUE(shown);
            if (ok) {
                TBitmap expected;
                BrightnessContrastPicture(picture, expected, 21, -30);
                EXPECT_TRUE(SameBitmap(Working(), expected));
                EXPECT_TRUE(
                    SameAsCli(Working(), picture, {"--brightness", "21", "--contrast", "-30"}));
                EXPECT_TRUE(Form1->Undo1->isEnabled());
            } else {
                EXPECT_TRUE(SameBitmap(Working(), marked)) << "Cancel puts the view back";
                // The preview was written to the shown picture, so this confirms that it never
                // stayed in the committed one after Cancel.
                EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
                EXPECT_FALSE(Form1->Undo1->isEnabled());
            }
            if (ok) {
                // OK must commit exactly what is on view; a later restore from the committed copy
                // would otherwise bring back other pixels.
                EXPECT_TRUE(SameBitmap(State().BackupBitmap, Working()));
            }
        }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Hue/Saturation's dialog has the hue, saturation and lightness, each with its number beside
// its slider; the view shows each move at once; OK gives pictavo-cli's result for the three
// values in one step, Cancel the view exactly as it was.
TEST_F(ImageMenuTest, HueSaturationPreviewsInTheViewAndCancelPutsItBack) {
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit})
        for (bool ok : {true, false}) {
            TBitmap picture;
            FillPattern(picture, 33, 21, pf, 7);
            LoadPicture(picture);
            Drag({3, 2}, {14, 11});
            Idle();
            TBitmap marked;
            marked.Assign(Working());
            bool shown = false;
            WhenModal([&](QWidget* dialog) {
                shown = true;
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Hue/Saturation"));
                QSlider* sliders[3];
                for (int i = 0; i < 3; ++i) {
                    // The sliders are named from 1 while the array counts from 0: sliders[0] is
                    // Slider1, the hue, then come saturation and lightness, in the order of the
                    // command line options below.
                    sliders[i] = dialog->findChild<QSlider*>(QStringLiteral("Slider%1").arg(i + 1));
                    ASSERT_NE(sliders[i], nullptr);
                }
                // The hue spans a half turn either way, unlike the other two, which are checked at
                // one end each for a limit of 100.
                EXPECT_EQ(sliders[0]->minimum(), -180);
                EXPECT_EQ(sliders[0]->maximum(), 180);
                EXPECT_EQ(sliders[1]->minimum(), -100);
                EXPECT_EQ(sliders[2]->maximum(), 100);
                TypeKey(Qt::Key_PageDown); // the hue -10, once the dialog has the focus
                EXPECT_EQ(QApplication::focusWidget(), sliders[0]);
                TypeKey(Qt::Key_PageDown);
                TypeKey(Qt::Key_PageDown);
                TypeKey(Qt::Key_Left);
                TypeKey(Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), sliders[1]);
                TypeKey(Qt::Key_PageUp);
                TypeKey(Qt::Key_PageUp);
                TypeKey(Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), sliders[2]);
                TypeKey(Qt::Key_PageDown);
                TypeKey(Qt::Key_Right);
                // Three page steps down and one step left make -30 - 1 = -31; two page steps up
                // make 20; one page step down and one step right make -10 + 1 = -9. Each slider
                // must start from 0, and the Tab key must reach them in this order.
                EXPECT_EQ(sliders[0]->value(), -31);
                EXPECT_EQ(sliders[1]->value(), 20);
                EXPECT_EQ(sliders[2]->value(), -9);
                EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("Value1"))->text(), "-31");
                EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("Value2"))->text(), "20");
                EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("Value3"))->text(), "-9");
                TBitmap preview;
                HueSaturationPicture(picture, preview, -31, 20, -9);
                EXPECT_TRUE(SameBitmap(Working(), preview)) << "the view shows the preview";
                Pointer::ClickCentre(dialog->findChild<QPushButton*>(
                    ok ? QStringLiteral("OKBtn") : QStringLiteral("CancelBtn")));
            });
            TypeKey(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
            Idle();
            ASSERT_TRUE(shown);
            if (ok) {
                TBitmap expected;
                HueSaturationPicture(picture, expected, -31, 20, -9);
                EXPECT_TRUE(SameBitmap(Working(), expected));
                EXPECT_TRUE(SameAsCli(Working(), picture,
                                      {"--hue", "-31", "--saturation", "20", "--lightness", "-9"}));
                EXPECT_TRUE(SameBitmap(State().BackupBitmap, Working()));
                TypeKey(Qt::Key_Z, Qt::ControlModifier);
                Idle();
                EXPECT_TRUE(SameBitmap(Working(), picture)) << "one step";
                EXPECT_FALSE(Form1->Undo1->isEnabled());
            } else {
                // The comparison is with the marked copy, not the loaded picture, so Cancel has to
                // bring the selection frame back too.
                EXPECT_TRUE(SameBitmap(Working(), marked)) << "Cancel puts the view back";
                EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
                EXPECT_FALSE(Form1->Undo1->isEnabled());
            }
        }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Reduce Colours' dialog starts at 256 colours with dithering and shows its result in the view
// at once and at every change; OK gives pictavo-cli's palette picture, saved at 1, 4 or 8 bits,
// in one step; Cancel the view exactly as it was.
TEST_F(ImageMenuTest, ReduceColoursPreviewsInTheViewAndGivesTheCommandLinesResult) {
    struct Case {
        TPixelFormat format;
        const char* count; // the radio button clicked
        bool dither;
        int colours;
        // The number and the optional dither suffix must say the same as colours and dither, since
        // one pair feeds the direct call and this string feeds the tool.
        QString cli;
        int bits; // of the saved BMP
    };
    const std::vector<Case> cases = {
        {pf24bit, "Colours16", false, 16, "16", 4},
        {pf32bit, "Colours2", true, 2, "2:dither", 1},
        {pf8bit, "Colours256", true, 256, "256:dither", 8},
    };
    for (const Case& c : cases)
        for (bool ok : {true, false}) {
            TBitmap picture;
            FillPattern(picture, 45, 31, c.format, 5);
            LoadPicture(picture);
            Drag({3, 2}, {14, 11});
            Idle();
            TBitmap marked;
            marked.Assign(Working());
            bool shown = false;
            WhenModal([&](QWidget* dialog) {
                shown = true;
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Reduce Colours"));
                auto* count = dialog->findChild<QAbstractButton*>(QString::fromUtf8(c.count));
                auto* dither = dialog->findChild<QCheckBox*>(QStringLiteral("Dither1"));
                ASSERT_TRUE(count && dither);
                // Expected afresh on each pass, also after one that chose 16 colours without
                // dithering and pressed OK, so the dialog must return to these defaults at each
                // opening.
                EXPECT_TRUE(
                    dialog->findChild<QAbstractButton*>(QStringLiteral("Colours256"))->isChecked());
                EXPECT_TRUE(dither->isChecked());
                TBitmap preview;
                // Nothing has been clicked yet, so this proves that opening the dialog already
                // computes a preview from the defaults.
                ReduceColoursPicture(picture, preview, 256, true);
                EXPECT_TRUE(SameBitmap(Working(), preview)) << "the view shows the first result";
                Pointer::ClickCentre(count);
                // A click toggles the box, so it is clicked only when its state differs from the
                // case's; an unconditional click would turn dithering off in the cases that want
                // it.
                if (dither->isChecked() != c.dither)
                    Pointer::ClickCentre(dither);
                EXPECT_TRUE(count->isChecked());
                ReduceColoursPicture(picture, preview, c.colours, c.dither);
                EXPECT_TRUE(SameBitmap(Working(), preview)) << "the view shows the choice";
                Pointer::ClickCentre(dialog->findChild<QPushButton*>(
                    ok ? QStringLiteral("OKBtn") : QStringLiteral("CancelBtn")));
            });
            TypeKey(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
            Idle();
            ASSERT_TRUE(shown);
            if (!ok) {
                EXPECT_TRUE(SameBitmap(Working(), marked)) << "Cancel puts the view back";
                EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
                EXPECT_FALSE(Form1->Undo1->isEnabled());
                continue;
            }
            TBitmap expected;
            ReduceColoursPicture(picture, expected, c.colours, c.dither);
            EXPECT_TRUE(SameBitmap(Working(), expected));
            EXPECT_TRUE(SameAsCli(Working(), picture, {"--reduce-colours", c.cli}));
            // This is the tool's output, left in the folder by the SameAsCli call just above, so
            // that call has to come first. It deletes any older out.bmp before running, so the
            // file belongs to this case.
            QFile saved(dir.filePath("out.bmp"));
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            // Thirty bytes reach just past the bits-per-pixel field of a BMP, which takes bytes 28
            // and 29 with the low byte first. Byte 28 alone is enough for 1, 4 or 8, and the cast
            // to int prints it as a number rather than a character.
            const QByteArray header = saved.read(30);
            ASSERT_EQ(header.size(), 30);
            EXPECT_EQ(int(std::uint8_t(header[28])), c.bits) << c.cli.toStdString();
            TypeKey(Qt::Key_Z, Qt::ControlModifier);
            Idle();
            EXPECT_TRUE(SameBitmap(Working(), picture)) << "one step";
            EXPECT_FALSE(Form1->Undo1->isEnabled());
        }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Resize's dialog starts at the picture's size with the proportions kept and Lanczos; a new
// width brings the height along; OK gives pictavo-cli's result for that size and filter, in
// one step, and Cancel leaves the picture alone.
TEST_F(ImageMenuTest, ResizeAsksTheSizeAndGivesTheCommandLinesResult) {
    struct Case {
        TPixelFormat format;
        bool percent;
        int value;       // typed into the width
        // An index into the filter list; -1 leaves the dialog's default, so the first case also
        // tests that the default matches lanczos on the command line.
        int filter;      // picked
        QStringList cli; // the same on the command line
        int width, height;
    };
    // The picture is 40 by 30, so the height is three quarters of the width: 20 gives 15, and 90
    // gives 67.5, which has to round up to 68. In the percent case the 50 applies to both sides
    // and gives 20 by 15.
    const std::vector<Case> cases = {
        {pf24bit, false, 20, -1, {"--resize", "20x15:lanczos"}, 20, 15},
        {pf8bit, false, 90, 2, {"--resize", "90x68:bicubic"}, 90, 68},
        {pf32bit, true, 50, 0, {"--resize", "50%x50%:nearest"}, 20, 15},
    };
    for (const Case& c : cases)
        for (bool ok : {true, false}) {
            TBitmap picture;
            FillPattern(picture, 40, 30, c.format, 12);
            LoadPicture(picture);
            Idle();
            WhenModal([&](QWidget* dialog) {
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Resize"));
                auto* unit = dialog->findChild<QComboBox*>(QStringLiteral("Unit1"));
                auto* width = dialog->findChild<QSpinBox*>(QStringLiteral("Width1"));
                auto* height = dialog->findChild<QSpinBox*>(QStringLiteral("Height1"));
                auto* filter = dialog->findChild<QComboBox*>(QStringLiteral("Filter1"));
                ASSERT_TRUE(unit && width && height && filter);
                EXPECT_EQ(width->value(), 40);
                EXPECT_EQ(height->value(), 30);
                // Looked up by type without a name, so it relies on the dialog having one check
                // box; adding a second would make it unclear which of them is tested.
                EXPECT_TRUE(dialog->findChild<QCheckBox*>()->isChecked());
                EXPECT_EQ(filter->currentText(), QStringLiteral("Lanczos"));
                if (c.percent) {
                    // The arrow key moves the focused list on to its next entry, the percent unit,
                    // and the width must then read 100 instead of 40.
                    unit->setFocus();
                    TypeKey(Qt::Key_Down);
                    EXPECT_EQ(width->value(), 100);
                }
                if (c.filter >= 0)
                    filter->setCurrentIndex(c.filter);
                Pointer::ClickCentre(width);
                // Selects the old number so that typing replaces it; otherwise the new digits
                // would be added to those already there.
                TypeKey(Qt::Key_A, Qt::ControlModifier);
                TypeText(QString::number(c.value));
                // In percent both fields show the same number, so 50 is expected here although the
                // resulting height is 15 pixels; in pixels the field shows the final height.
                EXPECT_EQ(height->value(), c.percent ? c.value : c.height);
                Pointer::ClickCentre(dialog->findChild<QPushButton*>(
                    ok ? QStringLiteral("OKBtn") : QStringLiteral("CancelBtn")));
            });
            TypeKey(Qt::Key_R, Qt::ControlModifier);
            Idle();
            if (!ok) {
                // No selection was dragged in this test, so the view can be compared directly with
                // the loaded picture.
                EXPECT_TRUE(SameBitmap(Working(), picture));
                EXPECT_FALSE(Form1->Undo1->isEnabled());
                continue;
            }
            EXPECT_EQ(Working().Width(), c.width);
            EXPECT_EQ(Working().Height(), c.height);
            EXPECT_EQ(Form1->Image1->size(), QSize(c.width, c.height));
            EXPECT_TRUE(SameAsCli(Working(), picture, c.cli)) << c.cli.join(' ').toStdString();
            TypeKey(Qt::Key_Z, Qt::ControlModifier);
            Idle();
            EXPECT_TRUE(SameBitmap(Working(), picture));
        }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Canvas Size's dialog starts at the picture's size, centred on white; the typed size, the
// clicked anchor and the typed colour give pictavo-cli's --canvas result.
TEST_F(ImageMenuTest, CanvasSizeGivesTheCommandLinesResult) {
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap picture;
        FillPattern(picture, 40, 30, pf, 13);
        LoadPicture(picture);
        Idle();
        WhenModal([&](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Canvas Size"));
            auto* width = dialog->findChild<QSpinBox*>(QStringLiteral("Width1"));
            auto* height = dialog->findChild<QSpinBox*>(QStringLiteral("Height1"));
            auto* anchor = dialog->findChild<TRadioGroup*>(QStringLiteral("Anchor1"));
            auto* fill = dialog->findChild<QLineEdit*>(QStringLiteral("Fill1"));
            ASSERT_TRUE(width && height && anchor && fill);
            EXPECT_EQ(width->value(), 40);
            EXPECT_EQ(height->value(), 30);
            // The nine anchors are numbered down the columns, so index 4 is column 1, row 1, the
            // middle one. By the same count 3 is the middle and 6 the right of the top row, which
            // the position checks below confirm.
            EXPECT_EQ(anchor->ItemIndex(), 4);
            EXPECT_EQ(fill->text(), QStringLiteral("FFFFFF"));
            Pointer::ClickCentre(width);
            TypeKey(Qt::Key_A, Qt::ControlModifier);
            // The new size grows one side and cuts the other: the width goes from 40 to 55, adding
            // 15 columns to fill, and the height from 30 to 21, losing 9 rows. One pass thus
            // covers both filling and cropping.
            TypeText(QStringLiteral("55"));
            Pointer::ClickCentre(height);
            TypeKey(Qt::Key_A, Qt::ControlModifier);
            TypeText(QStringLiteral("21"));
            // The item at the right of the top row.
            QAbstractButton* topRight = anchor->Button(6);
            EXPECT_EQ(topRight->text(), QStringLiteral("Top right"));
            // Compares real positions on screen: further right than button 3 and level with it. A
            // group laid out row by row would fail here even with the right captions.
            EXPECT_GT(topRight->x(), anchor->Button(3)->x());
            EXPECT_EQ(topRight->y(), anchor->Button(3)->y());
            Pointer::ClickCentre(topRight);
            Pointer::ClickCentre(fill);
            TypeKey(Qt::Key_A, Qt::ControlModifier);
            TypeText(QStringLiteral("102030"));
            Pointer::ClickCentre(dialog->findChild<QPushButton*>(QStringLiteral("OKBtn")));
        });
        TypeKey(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        Idle();
        ASSERT_EQ(Working().Width(), 55);
        ASSERT_EQ(Working().Height(), 21);
        // Size, anchor and colour go to the tool in one argument and must repeat what was typed
        // and clicked above; a change to one of the two places needs the same change in the other.
        EXPECT_TRUE(SameAsCli(Working(), picture, {"--canvas", "55x21:top-right:102030"}));
        TypeKey(Qt::Key_Z, Qt::ControlModifier);
        Idle();
        EXPECT_TRUE(SameBitmap(Working(), picture));
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace
