// File > Open and File > Save through the real menu actions and the program's file dialogs:
// the format follows the chosen type entry, the editing state after opening, failures that
// leave everything as it was, the question before replacing a file, and the dialogs keeping
// their last entry.

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include "Application.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bitmap/TCanvas.h"
#include "dialogs/Unit3.h"
#include "files/PictureFile.h"
#include "files/PictureFormat.h"
#include "support/FormsFixture.h"
#include "support/Input.h"
#include "toolkit/Settings.h"

namespace {

// The first three entries in their places, then those of the later formats.
const QStringList TypeEntries =
    QStringList{QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("JPEG(*.jpg)"),
                QStringLiteral("PNG (*.png)")} +
    PictureDialogEntries().mid(3);
// The open dialog's: every format's, then "All pictures" (made when first asked for, once
// the formats' declarations are complete).
const QStringList& OpenTypeEntries() {
    static const QStringList entries = TypeEntries + QStringList{AllPicturesDialogEntry()};
    return entries;
}
// The save dialog's: those of the formats that are written.
const QStringList SaveTypeEntries =
    QStringList{QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("JPEG(*.jpg)"),
                QStringLiteral("PNG (*.png)")} +
    PictureDialogEntries(true).mid(3);

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class FilesTest : public FormsTest {
  protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Answers the next file dialog: inspect sees it as it opens; then the type entry (1-based;
    // 0 leaves it as preselected) is picked, the name typed and the accept button pressed, or
    // the dialog is cancelled when name is empty. A dialog still up after that is cancelled.
    void AnswerFileDialog(int entry, const QString& name,
                          std::function<void(QFileDialog&)> inspect = {}) {
        WhenModal([entry, name, inspect](QWidget* shown) {
            auto* dlg = qobject_cast<QFileDialog*>(shown);
            EXPECT_NE(dlg, nullptr);
            if (!dlg) {
                shown->close();
                return;
            }
            if (inspect)
                inspect(*dlg);
            if (entry > 0)
                dlg->selectNameFilter(OpenTypeEntries().value(entry - 1));
            if (!name.isEmpty()) {
                dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
                auto* box = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                box->button(dlg->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                         : QDialogButtonBox::Save)
                    ->click();
            }
            if (dlg->isVisible())
                dlg->reject();
        });
    }

    void Open(int entry, const QString& name) {
        AnswerFileDialog(entry, name);
        Form1->Open1->trigger();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    void Save(int entry, const QString& name) {
        AnswerFileDialog(entry, name);
        Form1->Save1->trigger();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }

    // A state far from the one opening gives: zoomed to 50 %, a clip waiting to be placed,
    // points, pen and clip set.
    void Unsettle() {
        PickZoom(1);
        State().Tool = ToolPlaceClip;
        State().DragMode = DragMoveClip;
        State().StartX = 5, State().StartY = 6, State().EndX = 7, State().EndY = 8;
        State().PenColor = 0x00FF00;
        State().PenStyle = psDot;
        State().PenWidth = 3;
        FillPattern(State().ClipBitmap, 3, 2, pf24bit, 77);
    }

    void ExpectUnsettledKept() {
        EXPECT_EQ(State().Tool, ToolPlaceClip);
        EXPECT_EQ(State().DragMode, DragMoveClip);
        EXPECT_EQ(State().ScaleFactor, 2.0f);
        EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("50%"));
        EXPECT_EQ(SizeDlg->RadioGroup1->ItemIndex(), 1);
    }

    void ExpectPointsPenAndClipKept() {
        EXPECT_EQ(State().StartX, 5);
        EXPECT_EQ(State().StartY, 6);
        EXPECT_EQ(State().EndX, 7);
        EXPECT_EQ(State().EndY, 8);
        EXPECT_EQ(State().PenColor, 0x00FF00u);
        EXPECT_EQ(State().PenStyle, 2);
        EXPECT_EQ(State().PenWidth, 3);
        TBitmap clip;
        FillPattern(clip, 3, 2, pf24bit, 77);
        EXPECT_TRUE(SameBitmap(State().ClipBitmap, clip));
    }

    QTemporaryDir dir;
};

// ---- Open ----

struct OpenCase {
    const char* name;
    int writtenAs; // the entry the file was saved under (1 BMP, 2 JPEG, 3 PNG)
    TPixelFormat format;
    const char* fileName;
    int openedAs; // the entry chosen when opening
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenTest : public FilesTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenTest, ReadsByTheEntryAndStartsAFreshEditingState) {
    const OpenCase& p = GetParam();
    TBitmap old, picture;
    FillPattern(old, 30, 20, pf8bit, 1);
    LoadPicture(old);
    Unsettle();
    FillPattern(picture, 21, 13, p.format, 2);
    const QString path = Path(QString::fromLatin1(p.fileName));
    SavePicture(path, p.writtenAs, picture);

    Open(p.openedAs, path);

    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    if (p.writtenAs != 2) {
        EXPECT_TRUE(SameBitmap(Working(), picture));
    } else {
        TBitmap decoded;
        ::LoadPicture(path, 2, decoded);
        EXPECT_TRUE(SameBitmap(Working(), decoded));
    }
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, Working()));
    EXPECT_EQ(State().Tool, ToolSelect);
    EXPECT_EQ(State().DragMode, DragIdle);
    EXPECT_EQ(State().ScaleFactor, 1.0f);
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("100%"));
    EXPECT_EQ(SizeDlg->RadioGroup1->ItemIndex(), 3);
    EXPECT_EQ(Form1->Image1->size(), QSize(21, 13));
    ExpectPointsPenAndClipKept();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, OpenTest,
    ::testing::Values(OpenCase{"Bmp8", 1, pf8bit, "grey.bmp", 1},
                      OpenCase{"Bmp24", 1, pf24bit, "colour.bmp", 1},
                      OpenCase{"Bmp32", 1, pf32bit, "alpha.bmp", 1},
                      OpenCase{"BmpWithoutExtension", 1, pf24bit, "picture", 1},
                      OpenCase{"Jpeg", 2, pf24bit, "photo.jpg", 2},
                      OpenCase{"JpegNamedBmpUnderEntry1", 2, pf24bit, "photo.bmp", 1},
                      OpenCase{"Png8", 3, pf8bit, "palette.png", 3},
                      OpenCase{"Png24", 3, pf24bit, "colour.png", 3},
                      OpenCase{"Png32", 3, pf32bit, "alpha.png", 3},
                      OpenCase{"PngNamedBmpUnderEntry1", 3, pf24bit, "shot.bmp", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be read leaves the picture, its committed copy and the editing record
// as they were; only auto-sizing has been switched on.
struct OpenFailureCase {
    const char* name;
    int entry;
    std::function<void(const QString& path)> make;
    const char* message; // part of the error message
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenFailureTest : public FilesTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, LeavesEverythingAndShowsTheError) {
    const OpenFailureCase& p = GetParam();
    TBitmap picture;
    FillPattern(picture, 30, 20, pf24bit, 3);
    LoadPicture(picture);
    Unsettle();
    ASSERT_FALSE(Form1->Image1->AutoSize());
    const QString path = Path(QStringLiteral("bad.bmp"));
    if (p.make)
        p.make(path);

    Open(p.entry, path);

    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QLatin1String(p.message))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("bad.bmp"))) << errors[0].toStdString();
    EXPECT_TRUE(SameBitmap(Working(), picture));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
    ExpectUnsettledKept();
    ExpectPointsPenAndClipKept();
    EXPECT_TRUE(Form1->Image1->AutoSize());
    EXPECT_EQ(Form1->Image1->size(), QSize(30, 20));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"BmpUnderJpegEntry", 2,
                        [](const QString& path) {
                            TBitmap b;
                            FillPattern(b, 4, 4, pf24bit);
                            SavePicture(path, 1, b);
                        },
                        "JPEG error #"},
        OpenFailureCase{"TextUnderJpegEntry", 2,
                        [](const QString& path) { WriteAll(path, "not a picture at all"); },
                        "JPEG error #"},
        OpenFailureCase{"TextUnderBitmapEntry", 1,
                        [](const QString& path) { WriteAll(path, "BM but no more"); }, ""},
        OpenFailureCase{"BmpUnderPngEntry", 3,
                        [](const QString& path) {
                            TBitmap b;
                            FillPattern(b, 4, 4, pf24bit);
                            SavePicture(path, 1, b);
                        },
                        "it is not a PNG file"},
        OpenFailureCase{"TruncatedPng", 3,
                        [](const QString& path) {
                            TBitmap b;
                            FillPattern(b, 40, 30, pf24bit);
                            SavePicture(path, 3, b);
                            QFile f(path);
                            f.resize(f.size() / 2);
                        },
                        "Cannot open"},
        OpenFailureCase{"MissingFile", 1, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesTest, CancellingOpenChangesNothing) {
    TBitmap picture;
    FillPattern(picture, 30, 20, pf24bit, 4);
    LoadPicture(picture);
    Unsettle();
    Open(2, QString());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(SameBitmap(Working(), picture));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
    EXPECT_FALSE(Form1->Image1->AutoSize());
    ExpectUnsettledKept();
    ExpectPointsPenAndClipKept();
}

// After Open the view takes the picture's size and follows it, whatever the zoom box showed
// before (nothing picked yet, or any level): a quarter turn shows at the turned size.
class OpenThenTurnTest : public FilesTest, public ::testing::WithParamInterface<int> {};

TEST_P(OpenThenTurnTest, ViewFollowsTheTurnedPicture) {
    const int zoomBefore = GetParam(); // -1: the box as the program starts
    if (zoomBefore >= 0) {
        TBitmap old;
        FillPattern(old, 50, 50, pf24bit, 1);
        LoadPicture(old);
        PickZoom(zoomBefore);
    }
    TBitmap picture;
    FillPattern(picture, 30, 20, pf24bit, 2);
    const QString path = Path(QStringLiteral("turn.bmp"));
    SavePicture(path, 1, picture);
    Open(1, path);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(Form1->Image1->size(), QSize(30, 20));
    EXPECT_TRUE(Form1->Image1->AutoSize());
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("100%"));
    RunFlipRotate(2);
    EXPECT_EQ(Form1->Image1->size(), QSize(20, 30));
    RunFlipRotate(3);
    EXPECT_EQ(Form1->Image1->size(), QSize(30, 20));
    // Choosing a level again ends the automatic sizing; the view still takes the turned
    // size, at the level chosen.
    PickZoom(3);
    EXPECT_FALSE(Form1->Image1->AutoSize());
    RunFlipRotate(2);
    EXPECT_EQ(Form1->Image1->size(), QSize(20, 30));
}

INSTANTIATE_TEST_SUITE_P(ZoomBefore, OpenThenTurnTest, ::testing::Range(-1, 6));

// ---- Save ----

struct SaveCase {
    const char* name;
    int entry;
    TPixelFormat format;
    bool marked; // a selection frame is still on the shown picture
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveTest : public FilesTest, public ::testing::WithParamInterface<SaveCase> {};

// The shown picture (with any mark on it) is written in the entry's format under exactly the
// typed name; nothing in the program changes.
// The committed picture is written: a selection frame on the view is not part of it, and it
// stays on the view.
TEST_P(SaveTest, WritesTheCommittedPictureByTheEntry) {
    const SaveCase& p = GetParam();
    TBitmap picture;
    FillPattern(picture, 17, 9, p.format, 6);
    LoadPicture(picture);
    Unsettle();
    if (p.marked) {
        TCanvas& c = Working().Canvas();
        c.Pen.Mode = pmBlack;
        c.Brush.Style = bsClear;
        c.Rectangle(1, 1, 8, 5);
    }
    TBitmap shown;
    shown.Assign(Working());
    const QString path = Path(QStringLiteral("saved"));

    Save(p.entry, path);

    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("saved")});
    const QByteArray bytes = ReadAll(path);
    TBitmap read;
    if (p.entry == 1) {
        EXPECT_TRUE(bytes.startsWith("BM"));
        ::LoadPicture(path, 1, read);
        EXPECT_TRUE(SameBitmap(read, picture)); // the committed picture, without the frame
    } else if (p.entry == 3) {
        EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1A\n"));
        ::LoadPicture(path, 3, read);
        EXPECT_TRUE(SameBitmap(read, picture));
    } else {
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF"));
        ::LoadPicture(path, 2, read);
        EXPECT_EQ(read.Width(), 17);
        EXPECT_EQ(read.Height(), 9);
    }
    EXPECT_TRUE(SameBitmap(Working(), shown));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
    ExpectUnsettledKept();
    ExpectPointsPenAndClipKept();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SaveTest,
    ::testing::Values(SaveCase{"Bmp8", 1, pf8bit, false}, SaveCase{"Bmp24Marked", 1, pf24bit, true},
                      SaveCase{"Bmp32", 1, pf32bit, false}, SaveCase{"Jpeg8", 2, pf8bit, false},
                      SaveCase{"Jpeg24Marked", 2, pf24bit, true},
                      SaveCase{"Png8", 3, pf8bit, false}, SaveCase{"Png24Marked", 3, pf24bit, true},
                      SaveCase{"Png32", 3, pf32bit, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesTest, CancellingSaveWritesNothing) {
    TBitmap picture;
    FillPattern(picture, 8, 8, pf24bit, 7);
    LoadPicture(picture);
    Save(1, QString());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(FilesTest, FailedSaveShowsTheErrorAndChangesNothing) {
    TBitmap picture;
    FillPattern(picture, 8, 8, pf24bit, 7);
    LoadPicture(picture);
    Save(1, Path(QStringLiteral("no-such-folder/picture.bmp")));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("picture.bmp"))) << errors[0].toStdString();
    EXPECT_TRUE(SameBitmap(Working(), picture));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
}

class OverwriteTest : public FilesTest, public ::testing::WithParamInterface<bool> {};

// Saving over an existing file asks first; No keeps the file byte for byte.
TEST_P(OverwriteTest, AsksBeforeReplacingAFile) {
    const bool replace = GetParam();
    TBitmap picture;
    FillPattern(picture, 8, 6, pf24bit, 9);
    LoadPicture(picture);
    const QString path = Path(QStringLiteral("existing.bmp"));
    const QByteArray before("the old content of the file");
    WriteAll(path, before);

    bool asked = false;
    AnswerFileDialog(1, path, [&](QFileDialog&) {
        // The question comes up as a modal box over the file dialog.
        WhenModal([&](QWidget* shown) {
            auto* box = qobject_cast<QMessageBox*>(shown);
            EXPECT_NE(box, nullptr);
            if (!box) {
                shown->close();
                return;
            }
            asked = true;
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        });
    });
    Form1->Save1->trigger();

    EXPECT_TRUE(asked);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    if (replace) {
        TBitmap read;
        ::LoadPicture(path, 1, read);
        EXPECT_TRUE(SameBitmap(read, picture));
    } else {
        EXPECT_EQ(ReadAll(path), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, OverwriteTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Yes" : "No"; });

// ---- the dialogs ----

struct DialogCase {
    const char* name;
    bool save;
};

void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

class RememberTest : public FilesTest, public ::testing::WithParamInterface<DialogCase> {};

// Each dialog lists the three types, starts on the first and preselects, at the next showing,
// the one chosen last (for the save dialog: the format the picture was last saved or opened
// in); the open dialog keeps its own.
TEST_P(RememberTest, PreselectsTheEntryChosenLast) {
    const bool save = GetParam().save;
    TBitmap picture;
    FillPattern(picture, 8, 6, pf24bit, 10);
    LoadPicture(picture);
    SavePicture(Path(QStringLiteral("a.jpg")), 2, picture);
    QAction* own = save ? Form1->Save1 : Form1->Open1;
    QAction* other = save ? Form1->Open1 : Form1->Save1;
    auto preselected = [this](QAction* action) {
        QString seen;
        const QStringList& entries = action == Form1->Save1 ? SaveTypeEntries : OpenTypeEntries();
        AnswerFileDialog(0, QString(), [&seen, &entries](QFileDialog& d) {
            EXPECT_EQ(d.nameFilters(), entries);
            EXPECT_TRUE(d.defaultSuffix().isEmpty());
            seen = d.selectedNameFilter();
        });
        action->trigger();
        return seen;
    };

    EXPECT_EQ(preselected(own), TypeEntries[0]);
    AnswerFileDialog(2, Path(QString::fromLatin1(save ? "b.jpg" : "a.jpg")));
    own->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(preselected(own), TypeEntries[1]);
    // The save dialog offers the format of the picture's file: after opening a.jpg, JPEG.
    EXPECT_EQ(preselected(other), TypeEntries[save ? 0 : 1]);
    EXPECT_EQ(preselected(own), TypeEntries[1]);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, RememberTest,
                         ::testing::Values(DialogCase{"Open", false}, DialogCase{"Save", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the type lists of the formats ----

// The open dialog's last entry lists every extension of every format, and opens each file by
// its content whatever its name says.
TEST_F(FilesTest, AllPicturesListsEveryExtensionAndOpensByContent) {
    const QString all = OpenTypeEntries().back();
    EXPECT_TRUE(all.startsWith(QStringLiteral("All pictures (*.bmp *.jpg *.jpeg *.png ")));
    EXPECT_TRUE(all.endsWith(')'));
    for (const TPictureFormat* f : PictureFormats())
        for (const std::string& ext : f->Extensions)
            EXPECT_TRUE(all.contains(QStringLiteral(" *%1 ").arg(QString::fromStdString(ext))) ||
                        all.contains(QStringLiteral("(*%1 ").arg(QString::fromStdString(ext))) ||
                        all.endsWith(QStringLiteral(" *%1)").arg(QString::fromStdString(ext))))
                << ext;
    // Lossless files under names that lie about them, or none.
    struct Named {
        const char* format;
        const char* fileName;
    };
    const int allEntry = int(OpenTypeEntries().size());
    for (const Named n : {Named{"png", "really-png.bmp"}, Named{"bmp", "bmp-without-extension"},
                          Named{"tiff", "really-tiff.png"}, Named{"pnm", "really-pnm.tif"},
                          Named{"webp", "really-webp.gif"}}) {
        TBitmap picture;
        FillPattern(picture, 11, 7, pf24bit, 3);
        const QString path = Path(QString::fromLatin1(n.fileName));
        const TPictureFormat* format = FormatNamed(n.format);
        ASSERT_NE(format, nullptr);
        SavePicture(path, EntryOfFormat(*format), picture,
                    format->OffersLossless ? TSaveChoice{0, true} : TSaveChoice{});
        Open(allEntry, path);
        ASSERT_TRUE(errors.isEmpty()) << n.fileName << ": " << errors.join('\n').toStdString();
        EXPECT_TRUE(SameBitmap(Working(), picture)) << n.fileName;
    }
}

// The open dialog starts on the entry used last, also in the next run of the program (the
// windows made anew over the same settings), and a first run starts on the first entry.
TEST_F(FilesTest, OpenDialogStartsOnTheEntryUsedLastAcrossRuns) {
    TBitmap picture;
    FillPattern(picture, 9, 5, pf24bit, 4);
    const QString tif = Path(QStringLiteral("scan.tif"));
    SavePicture(tif, EntryOfFormat(*FormatNamed("tiff")), picture);
    auto startsOn = [this] {
        QString seen;
        AnswerFileDialog(0, QString(), [&seen](QFileDialog& d) { seen = d.selectedNameFilter(); });
        Form1->Open1->trigger();
        return seen;
    };
    auto nextRun = [this] {
        DestroyForms();
        CreateForms();
        Form1->show();
        Idle();
    };
    const QString tiffEntry = QString::fromUtf8(FormatNamed("tiff")->DialogEntry);
    EXPECT_EQ(startsOn().toStdString(), TypeEntries[0].toStdString());
    Open(int(OpenTypeEntries().indexOf(tiffEntry)) + 1, tif);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    nextRun();
    EXPECT_EQ(startsOn().toStdString(), tiffEntry.toStdString());
    // A cancelled dialog keeps what was used last.
    nextRun();
    EXPECT_EQ(startsOn().toStdString(), tiffEntry.toStdString());
    Open(int(OpenTypeEntries().size()), tif);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    nextRun();
    EXPECT_EQ(startsOn().toStdString(), OpenTypeEntries().back().toStdString());
    // The settings are the test's own, not in the user's home.
    EXPECT_FALSE(ProgramSettings()->fileName().startsWith(QDir::homePath() + '/'))
        << ProgramSettings()->fileName().toStdString();
}

// The save dialog's quality row, used as a person does: the name typed with its extension,
// then a click into the number, Ctrl+A and the new number typed, or a click on Lossless.
struct QualityCase {
    const char* name;
    const char* fileName;
    const char* typed;    // into the quality number; null: left alone
    bool clickLossless;   // a click on Lossless
    bool rowEnabled;      // whether the row is enabled for the format
    TSaveChoice expected; // what the file must have been saved with
};

void PrintTo(const QualityCase& c, std::ostream* os) {
    *os << c.name;
}

class QualityTest : public FilesTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(QualityTest, SavesAtTheQualityChosenInTheDialog) {
    const QualityCase& p = GetParam();
    TBitmap picture;
    FillPattern(picture, 40, 30, pf24bit, 8);
    LoadPicture(picture);
    const QString path = Path(QString::fromLatin1(p.fileName));
    int shownQuality = 0;
    bool enabled = false;
    AnswerFileDialog(0, path, [&](QFileDialog& d) {
        auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* number = d.findChild<QSpinBox*>(QStringLiteral("qualityNumber"));
        auto* lossless = d.findChild<QCheckBox*>(QStringLiteral("qualityLossless"));
        ASSERT_TRUE(name && number && lossless);
        Pointer::ClickCentre(name);
        TypeKey(Qt::Key_A, Qt::ControlModifier);
        TypeText(path);
        shownQuality = number->value();
        enabled = number->isEnabled();
        if (p.typed) {
            Pointer::ClickCentre(number);
            TypeKey(Qt::Key_A, Qt::ControlModifier);
            TypeText(QString::fromLatin1(p.typed));
        }
        if (p.clickLossless)
            Pointer::ClickCentre(lossless);
    });
    Form1->Save1->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(enabled, p.rowEnabled);
    if (p.rowEnabled) {
        EXPECT_EQ(shownQuality, 90); // every format's default
    }
    // The file is the one the choice gives, byte for byte.
    const QString expected = Path(QStringLiteral("expected"));
    const TPictureFormat* format = FormatOfFileName(p.fileName);
    ASSERT_NE(format, nullptr);
    SavePicture(expected, EntryOfFormat(*format), picture, p.expected);
    EXPECT_EQ(ReadAll(path), ReadAll(expected));
    // A lower quality than the default reached the encoder: the file is smaller.
    if (p.expected.Quality > 0 && p.expected.Quality < 90) {
        const QString atDefault = Path(QStringLiteral("default"));
        SavePicture(atDefault, EntryOfFormat(*format), picture);
        EXPECT_LT(ReadAll(path).size(), ReadAll(atDefault).size());
    }
    if (p.expected.Lossless) {
        TBitmap read;
        ::LoadPicture(path, 1, read);
        EXPECT_TRUE(SameBitmap(read, picture));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, QualityTest,
    ::testing::Values(QualityCase{"JpegAtItsDefault", "d.jpg", nullptr, false, true, {90, false}},
                      QualityCase{"JpegAt40", "q.jpg", "40", false, true, {40, false}},
                      QualityCase{"WebpAt55", "q.webp", "55", false, true, {55, false}},
                      QualityCase{"WebpLossless", "l.webp", nullptr, true, true, {0, true}},
                      QualityCase{"JxlAt40", "q.jxl", "40", false, true, {40, false}},
                      QualityCase{"JxlLossless", "l.jxl", nullptr, true, true, {0, true}},
                      QualityCase{"PngHasNone", "p.png", "40", false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The row follows the format that would be saved and keeps each format's quality while the
// program runs; JPEG's default is 90.
TEST_F(FilesTest, QualityRowFollowsTheFormatAndKeepsItsChoice) {
    TBitmap picture;
    FillPattern(picture, 8, 6, pf24bit, 2);
    LoadPicture(picture);
    auto look = [this](const QString& typedName, const char* typed) {
        int value = 0;
        AnswerFileDialog(0, QString(), [&](QFileDialog& d) {
            auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* number = d.findChild<QSpinBox*>(QStringLiteral("qualityNumber"));
            Pointer::ClickCentre(name);
            TypeKey(Qt::Key_A, Qt::ControlModifier);
            TypeText(typedName);
            if (typed) {
                Pointer::ClickCentre(number);
                TypeKey(Qt::Key_A, Qt::ControlModifier);
                TypeText(QString::fromLatin1(typed));
            }
            value = number->isEnabled() ? number->value() : -1;
        });
        Form1->Save1->trigger();
        return value;
    };
    EXPECT_EQ(look(QStringLiteral("a.jpg"), "70"), 70);
    EXPECT_EQ(look(QStringLiteral("a.webp"), nullptr), 90);
    EXPECT_EQ(look(QStringLiteral("a.bmp"), nullptr), -1);
    EXPECT_EQ(look(QStringLiteral("a.jxl"), nullptr), 90);
    EXPECT_EQ(look(QStringLiteral("a.jpeg"), nullptr), 70);
}

} // namespace
