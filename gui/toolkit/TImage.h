#pragma once

#include <QWidget>

#include "bitmap/TBitmap.h"
#include "toolkit/ViewColour.h"

class QTimer;
class TCanvas;
class TPartialPicture;

// The picture view: shows its bitmap at natural size or stretched to the control, paints
// only the exposed part (converting just that part for display), and reports mouse events
// in its own coordinates. A picture with a colour profile is shown converted to the screen's
// profile or sRGB (see TViewColour); its pixels stay as stored. While a button is held the
// view keeps the mouse, so moves and the release arrive with coordinates outside it, negative
// ones included.
class TImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool autoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(bool stretch READ Stretch WRITE SetStretch)
    Q_PROPERTY(bool transparent READ Transparent WRITE SetTransparent)

  public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    // The picture's bitmap; empty until something is loaded or drawn.
    TBitmap& Picture() { return picture_; }
    const TBitmap& Picture() const { return picture_; }
    // The picture's canvas. An empty picture first becomes a white pf24bit bitmap of the
    // control's size, so that one can draw on a fresh image.
    TCanvas& Canvas();

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);
    // Pixels of the bottom-left pixel's colour are not drawn.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on);

    // Shows the rows of a picture being read (files/PartialPicture.h) in place of the picture,
    // at their natural size, each as soon as it is complete, until EndPartial. EndPartial
    // goes back to the picture, at its size where the view is auto-sized, else at the size
    // the view had before.
    void ShowPartial(const TPartialPicture* partial);
    void EndPartial();

    // Width and height setters; each keeps the other side.
    void SetWidth(int w) { resize(w, height()); }
    void SetHeight(int h) { resize(width(), h); }

  signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // The picture took another width or height (a new picture, an operation's result, a
    // preview, an undo). Told after an auto-sized view took the new size, before painting.
    void PictureResized();
    // The picture's colour profile cannot be used (why, for the status bar), or an empty
    // text when a picture that can be shown as its profile says comes after one.
    void ColourNote(const QString& note);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void PictureChanged(const TRect& r);
    QRect PictureToView(const TRect& r) const;
    QRect DestRect() const;
    void FollowPartial();
    bool PaintPartial(QPaintEvent* event);
    void NotePainted(int rows, int height);

    TBitmap picture_;
    TViewColour colour_;
    QString note_; // the colour note told last
    bool autoSize_ = false;
    bool stretch_ = false;
    bool transparent_ = false;
    int lastWidth_ = 0, lastHeight_ = 0;
    const TPartialPicture* partial_ = nullptr;
    QTimer* partialTimer_ = nullptr;
    bool partialSized_ = false; // the view has the partial picture's size
    int partialShown_ = 0;      // its rows asked to be painted
    QSize sizeBeforePartial_;
    int paintsLogged_ = 0; // see NotePainted
};
