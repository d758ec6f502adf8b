#include "toolkit/TFilePreview.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "bitmap/PixelConversion.h"
#include "files/PicturePreview.h"

TFilePreview::TFilePreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FilePreview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("PreviewPicture"));
    picture_->setFixedSize(BoxSide, BoxSide);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setFrameShape(QFrame::StyledPanel);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("PreviewCaption"));
    caption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    caption_->setFixedWidth(BoxSide);
    caption_->setWordWrap(true);
    column->addWidget(picture_);
    column->addWidget(caption_);
    column->addStretch(1);
}

TFilePreview* TFilePreview::AttachTo(QFileDialog& dialog) {
    // The toolkit's dialog is a grid: the folder bar on row 0, the list (a splitter) on
    // row 1 over three columns, the name and the type below. The preview takes a fourth
    // column beside the list.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid)
        return nullptr;
    auto* preview = new TFilePreview(&dialog);
    grid->addWidget(preview, 1, 3, 1, 1, Qt::AlignTop);
    // The dialog grows by the preview, so the list keeps its room.
    dialog.resize(640 + BoxSide + 24, 480);
    connect(&dialog, &QFileDialog::currentChanged, preview, &TFilePreview::ShowFile);
    // A name typed in full shows its file as well, once it names one in the folder shown.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textEdited, preview, [preview, &dialog](const QString& text) {
            const QFileInfo typed(dialog.directory(), text);
            if (!text.isEmpty() && typed.isFile())
                preview->ShowFile(typed.absoluteFilePath());
        });
    // Another folder: nothing of the last one stays on show.
    connect(&dialog, &QFileDialog::directoryEntered, preview,
            [preview] { preview->ShowFile(QString()); });
    return preview;
}

TFilePreview::~TFilePreview() {
    if (work_)
        work_->Cancelled = true; // the worker's result, if it still comes, goes nowhere
}

int TFilePreview::FitDialogWidth(const QFileDialog& dialog, int width) {
    // Everything but the preview's column, at its narrowest.
    const int others = dialog.minimumSizeHint().width() - sizeHint().width();
    const int side = std::clamp(width - others, int(SmallestSide), int(BoxSide));
    if (side != side_) {
        side_ = side;
        picture_->setFixedSize(side, side);
        caption_->setFixedWidth(side);
        Display(shown_, caption_->text());
    }
    return side_;
}

QString TFilePreview::Caption() const {
    return caption_->text();
}

void TFilePreview::ShowFile(const QString& path) {
    if (reading_ && path != path_ && work_)
        work_->Cancelled = true;
    path_ = path;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Display(QImage(), QString());
        settled_ = true;
        emit Settled();
        return;
    }
    settled_ = false;
    if (!reading_)
        Start(path);
}

// Runs on a worker thread: everything here is the worker's own.
TFilePreview::Result TFilePreview::Read(const QString& path, std::shared_ptr<TWork> work) {
    Result r{path, {}, {}};
    try {
        const TWorkScope scope(work.get());
        TPicturePreview p;
        ReadPicturePreview(path, BoxSide, BoxSide, p);
        if (!p.Picture.Empty()) {
            const QImage full = BitmapToQImage(p.Picture);
            r.image = full.scaled(BoxSide, BoxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        r.caption = QStringLiteral("%1 x %2 pixels").arg(p.Width).arg(p.Height);
        if (!p.Format.isEmpty())
            r.caption += QLatin1Char('\n') + p.Format;
        if (p.Picture.Empty())
            r.caption += QStringLiteral("\n(too large to preview)");
    } catch (...) {
        // A file that cannot be read shows nothing; opening it gives the reason. A reading
        // stopped because another file was chosen ends here too.
        r.image = QImage();
        r.caption.clear();
    }
    return r;
}

void TFilePreview::Start(const QString& path) {
    reading_ = true;
    work_ = std::make_shared<TWork>();
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher] {
        const Result r = watcher->result();
        watcher->deleteLater();
        Finished(r);
    });
    watcher->setFuture(QtConcurrent::run(&TFilePreview::Read, path, work_));
}

void TFilePreview::Finished(const Result& r) {
    reading_ = false;
    work_.reset();
    if (r.path != path_) {
        // Chosen meanwhile: read the latest file instead.
        if (!settled_)
            Start(path_);
        return;
    }
    Display(r.image, r.caption);
    settled_ = true;
    emit Settled();
}

void TFilePreview::Display(const QImage& image, const QString& caption) {
    shown_ = image;
    const int room = side_ - 2 * picture_->frameWidth();
    const QImage fitted =
        image.isNull() || (image.width() <= room && image.height() <= room)
            ? image
            : image.scaled(room, room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture_->setPixmap(fitted.isNull() ? QPixmap() : QPixmap::fromImage(fitted));
    caption_->setText(caption);
}
