#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>

#include "base/Work.h"

class QFileDialog;
class QLabel;

// The preview beside the open dialog's file list: the selected file's picture scaled to fit,
// with its size in pixels and its format below, or nothing for a folder or a file that cannot
// be read. Files are read off the window's thread, one at a time, so the dialog never waits
// for a large file: choosing another file (or closing the dialog) stops the reading of the
// last one, only the latest file chosen is read next, and a result for a file no longer
// chosen is dropped. A picture too large to preview within its memory shows its size alone.
class TFilePreview : public QWidget {
    Q_OBJECT
  public:
    static constexpr int BoxSide = 200;
    // The narrowest the preview becomes to leave the list its room on a small screen.
    static constexpr int SmallestSide = 64;

    explicit TFilePreview(QWidget* parent = nullptr);
    ~TFilePreview() override;

    // Puts a preview beside the file list of a dialog of the toolkit's own kind (not the
    // desktop's) and has it follow the dialog's current file.
    static TFilePreview* AttachTo(QFileDialog& dialog);

    void ShowFile(const QString& path);

    // Narrows the preview (down to SmallestSide) so that its dialog fits `width` pixels:
    // the list keeps the room it needs. Gives the side the preview now has.
    int FitDialogWidth(const QFileDialog& dialog, int width);

    // What is shown: the file, its scaled picture (null for none) and the caption.
    QString File() const { return path_; }
    QImage Picture() const { return shown_; }
    QString Caption() const;
    // True while the file chosen last is still being read.
    bool Pending() const { return !settled_; }

  signals:
    // The preview of the file chosen last is on show (or nothing, for an unreadable file).
    void Settled();

  private:
    struct Result {
        QString path;
        QImage image;
        QString caption;
    };
    static Result Read(const QString& path, std::shared_ptr<TWork> work);
    void Start(const QString& path);
    void Finished(const Result& result);
    void Display(const QImage& image, const QString& caption);

    QLabel* picture_;
    QLabel* caption_;
    QString path_;
    QImage shown_; // scaled to BoxSide; shown smaller when the box is narrowed
    int side_ = BoxSide;
    bool reading_ = false;        // a worker is reading a file
    std::shared_ptr<TWork> work_; // the worker's, to stop it
    bool settled_ = true;
};
