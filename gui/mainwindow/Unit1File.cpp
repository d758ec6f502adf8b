// File > New, Open, Revert and Save, the question about unsaved changes, and pictures that come
// from outside the window (the command line, a drop).
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <cstring>

#include "dialogs/NewPictureDlg.h"
#include "dialogs/Unit3.h"
#include "files/FileName.h"
#include "files/PartialPicture.h"
#include "files/PictureFile.h"
#include "files/PictureFormat.h"
#include "files/ReadWarnings.h"
#include "mainwindow/Unit1.h"
#include "ops/Operations.h"
#include "toolkit/Guard.h"
#include "toolkit/LongWork.h"
#include "toolkit/RecentFiles.h"
#include "toolkit/Settings.h"
#include "toolkit/TFilePreview.h"
#include "toolkit/TSaveQuality.h"

namespace {

// The entries of the open dialog's type list, one for each format, then "All pictures"; the
// position of an entry in this list, counted from 1, is the filter index that decides the
// file format. The save dialog lists the entries of the formats that are written.
QStringList PictureFilters() {
    return PictureDialogEntries() << AllPicturesDialogEntry();
}

// The open dialog's entry used last, kept in the settings by its format's name ("all" for
// All pictures) so that it survives a change in the list.
constexpr const char* OpenEntryKey = "OpenDialog/Type";

QString StoredOpenEntry() {
    const QString name = ProgramSettings()->value(QLatin1String(OpenEntryKey)).toString();
    if (name == QLatin1String("all"))
        return AllPicturesDialogEntry();
    const TPictureFormat* format = FormatNamed(name.toStdString());
    return format ? QString::fromUtf8(format->DialogEntry) : QString();
}

void StoreOpenEntry(int filterIndex) {
    const TPictureFormat* format = FormatOfEntry(filterIndex);
    if (!format && filterIndex != AllPicturesEntry())
        return;
    ProgramSettings()->setValue(QLatin1String(OpenEntryKey),
                                format ? QString::fromUtf8(format->Name) : QStringLiteral("all"));
}

// The dialogs are made once and kept, so that each preselects the entry chosen last. The
// toolkit's own dialog (not the desktop's) keeps them alike on every desktop. The open dialog
// accepts a name that does not exist (reading it then fails with a message); the save dialog
// asks before it replaces an existing file, except the picture's own file, which is what
// saving it again means, and appends no extension.
class TPictureDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    QString OwnFile; // the picture's file, replaced without a question

    void accept() override {
        const QStringList files = selectedFiles();
        const bool own = acceptMode() == AcceptSave && !OwnFile.isEmpty() && !files.isEmpty() &&
                         QFileInfo(files.front()) == QFileInfo(OwnFile);
        const bool asks = !testOption(DontConfirmOverwrite);
        if (own)
            setOption(DontConfirmOverwrite, true);
        QFileDialog::accept();
        if (own)
            setOption(DontConfirmOverwrite, !asks);
    }
};

TPictureDialog* MakePictureDialog(QWidget* owner, QFileDialog::AcceptMode mode) {
    auto* dialog = new TPictureDialog(owner);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(QFileDialog::AnyFile);
    const bool save = mode == QFileDialog::AcceptSave;
    dialog->setNameFilters(save ? PictureDialogEntries(true) : PictureFilters());
    return dialog;
}

// Where the file dialogs start before any folder was used: the user's pictures folder when
// there is one, else the home folder (never the folder the program was started in).
QString FirstFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

// The name field's completion list is a window of its own: when Enter accepts the dialog
// while the list shows, or the folder's names arrive after the dialog has closed, it would
// stay over the main window and take the next click or key. It goes with the dialog.
void CloseCompletionLists(QFileDialog& dialog) {
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (completer->popup())
            completer->popup()->hide();
}

// A dialog, frame included, fits the screen its owner is on, also a small one or one at a
// scale factor of 2: the open dialog's preview narrows first, then the list.
void FitScreen(QFileDialog& dialog) {
    QWidget* owner = dialog.parentWidget();
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Not yet framed: a title bar's height above, a few pixels of border on each side.
    const int border = 4;
    const int title = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
    const QSize room = screen->availableGeometry().size() - QSize(2 * border, title + 2 * border);
    if (auto* preview = dialog.findChild<TFilePreview*>())
        preview->FitDialogWidth(dialog, room.width());
    const QSize fits = dialog.size().boundedTo(room).expandedTo(dialog.minimumSizeHint());
    if (fits != dialog.size())
        dialog.resize(fits);
}

// Shows the dialog in the folder used last, or with startName (its folder and its name) when
// one is given; on confirmation gives the chosen file and the 1-based filter index, and the
// file's folder becomes the one used last.
bool Choose(QFileDialog& dialog, QString& lastFolder, QString& path, int& filterIndex,
            const QString& startName = {}) {
    const QFileInfo start(startName);
    const bool named = !startName.isEmpty() && start.absoluteDir().exists();
    dialog.setDirectory(named                  ? start.absolutePath()
                        : lastFolder.isEmpty() ? FirstFolder()
                                               : lastFolder);
    // Each showing starts with the given name, selected so that typing replaces it, or with
    // an empty one, so that what is typed is the whole name (the dialog would keep the last
    // path, and typing would add to it).
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->setText(named ? start.fileName() : QString());
        name->selectAll();
    }
    // Setting the name marks its file in the list, and a marked file would win over a name
    // typed later while the field does not have the focus.
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        if (view->objectName() == QLatin1String("listView") ||
            view->objectName() == QLatin1String("treeView"))
            view->clearSelection();
    FitScreen(dialog);
    const int result = dialog.exec();
    CloseCompletionLists(dialog);
    if (result != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    path = files.front();
    filterIndex = int(PictureFilters().indexOf(dialog.selectedNameFilter())) + 1;
    lastFolder = QFileInfo(path).absolutePath();
    return true;
}

// The local files among dropped URLs, in the order given.
QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // The path's bytes as the URL carries them: a name that is not UTF-8 stays itself.
        if (url.host().isEmpty())
            files << NameFromBytes(
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
        else
            files << url.toLocalFile();
    }
    return files;
}

} // namespace

void TForm1::OpenPictureFile(const QString& path, int filterIndex) {
    if (!FormatOfEntry(filterIndex) && filterIndex != AllPicturesEntry())
        return;
    // The file is read into a picture of its own, which takes the working picture's place
    // only when complete: on failure or cancel the picture is as it was. A failed open leaves
    // the view auto-sized, as a confirmed open always did; a cancelled one leaves it alone.
    TBitmap loaded;
    int loadedType = 0;
    TReadWarnings damage;
    // The view shows the picture's rows as the reader completes them, from the reader's own
    // pixels, which become the picture; it goes back to its picture before they can go.
    TPartialPicture partial;
    struct PartialShown {
        TImage* view;
        ~PartialShown() { view->EndPartial(); }
    } shown{Image1};
    Image1->ShowPartial(&partial);
    try {
        RunLongWork(this, QStringLiteral("Opening %1").arg(QFileInfo(path).fileName()), [&] {
            TReadWarningsScope collect(&damage);
            TPartialPictureScope rows(&partial);
            loadedType = LoadPicture(path, filterIndex, loaded);
            WorkCheck();
        });
    } catch (const TWorkCancelled&) {
        throw;
    } catch (...) {
        Image1->SetAutoSize(true);
        throw;
    }
    TakePicture(loaded, QFileInfo(path).absoluteFilePath(), loadedType);
    RecentFiles::Add(PictureFileName);
    // A damaged file opens with what could be read; the user is told once the picture shows,
    // so that it is not taken for the whole picture (and saved over the good file).
    if (!damage.Lines.empty()) {
        QStringList lines;
        for (const std::string& line : damage.Lines)
            lines << QString::fromStdString(line);
        QTimer::singleShot(0, this, [text = lines.join('\n')] { ShowWarning(text); });
    }
}

void TForm1::TakePicture(TBitmap& picture, const QString& fileName, int type) {
    Image1->SetAutoSize(true);
    fitted_ = false;
    WorkingBitmap().TakeFrom(picture);
    // A new picture starts a history of its own.
    Editor.History.Clear();
    Commit(WorkingBitmap(), Editor.BackupBitmap);
    Editor.DragMode = DragIdle;
    Editor.Tool = ToolSelect;
    Editor.ScaleFactor = 1.0f;
    MarkEdited(Editor);
    MarkSaved(Editor);
    PictureFileName = fileName;
    PictureType = type;
    // Setting the text runs no zoom handler, so auto-sizing stays on: the view follows the
    // picture (a quarter turn included) until the user chooses a zoom level again.
    ComboBox1->setEditText(QStringLiteral("100%"));
    SizeDlg->SetLevel(ZoomLevel100);
}

bool TForm1::OpenFromOutside(const QString& path) {
    bool setAside = false;
    Guarded([this, path, &setAside] {
        if (!MaySetPictureAside())
            return;
        setAside = true;
        LastFolder = QFileInfo(path).absolutePath();
        OpenPictureFile(path, 1);
    })();
    return setAside;
}

void TForm1::Open1Click(QObject*) {
    if (!MaySetPictureAside())
        return;
    if (!OpenPictureDialog1) {
        OpenPictureDialog1 = MakePictureDialog(this, QFileDialog::AcceptOpen);
        // The open dialog shows the chosen file's picture beside the list.
        TFilePreview::AttachTo(*OpenPictureDialog1);
        // It starts on the entry used last, also in an earlier run.
        if (const QString entry = StoredOpenEntry(); !entry.isEmpty())
            OpenPictureDialog1->selectNameFilter(entry);
    }
    QString path;
    int filterIndex = 0;
    if (!Choose(*OpenPictureDialog1, LastFolder, path, filterIndex))
        return;
    StoreOpenEntry(filterIndex);
    OpenPictureFile(path, filterIndex);
}

bool TForm1::SaveWithDialog() {
    if (!SavePictureDialog1) {
        SavePictureDialog1 = MakePictureDialog(this, QFileDialog::AcceptSave);
        // A format with a quality is saved at the one chosen below the type list.
        TSaveQuality::AttachTo(*SavePictureDialog1);
    }
    auto* dialog = static_cast<TPictureDialog*>(SavePictureDialog1);
    // The picture's own format is the entry offered first, and its file the name.
    if (const TPictureFormat* own = FormatOfEntry(PictureType); own && own->Save)
        dialog->selectNameFilter(QString::fromUtf8(own->DialogEntry));
    dialog->OwnFile = PictureFileName;
    QString path;
    int filterIndex = 0;
    if (!Choose(*dialog, LastFolder, path, filterIndex, PictureFileName))
        return false;
    // A name whose extension names a format that is written is saved in that format, so that
    // the file holds what its name says; the entry decides for any other name.
    if (const TPictureFormat* named = FormatOfFileName(path.toStdString()); named && named->Save)
        filterIndex = EntryOfFormat(*named);
    const TPictureFormat* format = FormatOfEntry(filterIndex);
    if (!format || !format->Save)
        return false;
    // A format of fewer colours than the picture has (GIF) takes it reduced, once the user
    // agrees: the reduction is an edit of its own, so the window shows what the file holds
    // and Undo takes it back.
    if (format->Takes && !format->Takes(Editor.BackupBitmap)) {
        if (!MayReduceForFormat(*format, path))
            return false;
        const TOperation* reduce = OperationNamed("reduce-colours");
        if (!reduce)
            return false;
        ApplyOperation(*reduce, TOperationArgs{{format->ReduceTo, 1}});
    }
    const auto* quality = dialog->findChild<TSaveQuality*>();
    const TSaveChoice choice = quality ? quality->ChoiceFor(*format) : TSaveChoice{};
    // The committed picture: a selection frame or a clip still being placed is not part of it.
    const TBitmap& picture = Editor.BackupBitmap;
    RunLongWork(this, QStringLiteral("Saving %1").arg(QFileInfo(path).fileName()),
                [&] { SavePicture(path, filterIndex, picture, choice); });
    MarkSaved(Editor);
    PictureFileName = QFileInfo(path).absoluteFilePath();
    PictureType = filterIndex;
    RecentFiles::Add(PictureFileName);
    return true;
}

bool TForm1::MayReduceForFormat(const TPictureFormat& format, const QString& path) {
    const QString name = QString::fromUtf8(format.Name).toUpper();
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                    QStringLiteral("Reduce the picture to %1 colours to save it as %2?")
                        .arg(format.ReduceTo)
                        .arg(QFileInfo(path).fileName()),
                    QMessageBox::NoButton, this);
    box.setInformativeText(QStringLiteral("It has more than %1 colours or partly transparent "
                                          "pixels, which %2 cannot hold. The colours are reduced "
                                          "with dithering, as Reduce Colours does; Undo takes "
                                          "it back.")
                               .arg(format.ReduceTo)
                               .arg(name));
    QPushButton* reduce =
        box.addButton(QStringLiteral("&Reduce and Save"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(reduce);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == reduce;
}

void TForm1::New1Click(QObject*) {
    if (!MaySetPictureAside())
        return;
    if (!NewPictureDlg1)
        NewPictureDlg1 = new TNewPictureDlg(this);
    if (NewPictureDlg1->ShowModal() != mrOk)
        return;
    const int width = NewPictureDlg1->PictureWidth(), height = NewPictureDlg1->PictureHeight();
    const auto background = NewPictureDlg1->Background();
    const TPixelFormat format = background == TNewPictureDlg::Transparent ? pf32bit : pf24bit;
    CheckPictureSize(width, height, format);
    BusyCursor busy;
    TBitmap blank;
    blank.Allocate(width, height, format, false);
    // B, G, R (and A): white, white with no cover, or the fill colour (the colour shapes are
    // filled with, as a background is).
    std::uint8_t pixel[4] = {0xFF, 0xFF, 0xFF, 0x00};
    if (background == TNewPictureDlg::FillColour) {
        pixel[0] = std::uint8_t(Editor.FillColor >> 16);
        pixel[1] = std::uint8_t(Editor.FillColor >> 8);
        pixel[2] = std::uint8_t(Editor.FillColor);
    }
    const int bytes = BytesPerPixel(format);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = blank.ScanLine(y);
        for (int x = 0; x < width; ++x, row += bytes)
            std::memcpy(row, pixel, bytes);
    }
    // A blank picture holds nothing to lose: it counts as saved until it is changed.
    TakePicture(blank, QString(), 0);
}

// The file as it is on disk replaces the picture, after the question when the picture has
// changed since it was opened or saved.
void TForm1::Revert1Click(QObject*) {
    if (PictureFileName.isEmpty())
        return;
    const QString path = PictureFileName;
    if (PicturePresent(WorkingBitmap()) && PictureChanged(Editor)) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                        QStringLiteral("Revert to the saved %1?").arg(QFileInfo(path).fileName()),
                        QMessageBox::NoButton, this);
        box.setInformativeText(
            QStringLiteral("The changes since it was opened or saved are lost."));
        QPushButton* revert = box.addButton(QStringLiteral("Revert"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(revert);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() != revert)
            return;
    }
    OpenPictureFile(path, 1);
}

void TForm1::Save1Click(QObject*) {
    SaveWithDialog();
}

bool TForm1::MaySetPictureAside() {
    if (!PicturePresent(WorkingBitmap()) || !PictureChanged(Editor))
        return true;
    const QString name = PictureFileName.isEmpty() ? QStringLiteral("Untitled")
                                                   : QFileInfo(PictureFileName).fileName();
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                    QStringLiteral("Save changes to %1?").arg(name),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(QStringLiteral("The picture has changed since it was opened or saved."));
    // Each answer has a key of its own (Alt with the letter, or the letter alone); Enter saves
    // and Escape cancels.
    box.button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Discard:
        return true;
    case QMessageBox::Save: {
        bool saved = false;
        // A failed save is shown as any handler's error, and the picture is kept.
        Guarded([this, &saved] { saved = SaveWithDialog(); })();
        return saved;
    }
    default:
        return false;
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    bool mayClose = true;
    Guarded([this, &mayClose] { mayClose = MaySetPictureAside(); })();
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// The picture opens once the drop has returned, so the program that started the drag is not
// held up by the questions and messages opening may bring.
void TForm1::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    QTimer::singleShot(0, this, [this, files] {
        // After Cancel in the question about unsaved changes nothing was taken.
        if (OpenFromOutside(files.front()) && files.size() > 1)
            QMessageBox::information(
                this, QApplication::applicationName(),
                QStringLiteral("%1 files were dropped. Pictavo shows one picture at a time and "
                               "took the first: %2")
                    .arg(files.size())
                    .arg(QFileInfo(files.front()).fileName()));
    });
}
