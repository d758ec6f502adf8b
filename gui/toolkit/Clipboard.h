#pragma once

#include <QObject>

#include <functional>

class QMimeData;
class TBitmap;

inline constexpr int CF_BITMAP = 2;

// The system clipboard, for pictures. Whether it offers a picture is cached and refreshed
// when the clipboard changes (also by other programs), so HasFormat costs nothing and never
// talks to the clipboard owner.
class TClipboard : public QObject {
    Q_OBJECT
  public:
    static TClipboard& Instance();

    bool HasFormat(int format) const { return format == CF_BITMAP && hasPicture_; }
    // Replaces the clipboard's content with a copy of the bitmap, offered to other programs
    // as PNG and as BMP (encoded only when a program asks for it). A bitmap without pixels
    // empties the clipboard.
    void Assign(const TBitmap& bitmap);
    // Takes the clipboard's picture into bitmap as pf24bit (pf32bit when it has alpha), from
    // any format Qt reads (PNG and BMP preferred, then the others, JPEG last).
    // Returns false, leaving bitmap alone, when the clipboard offers no picture any more
    // (another program may have changed it since HasFormat answered). Throws Exception when
    // the picture is larger than the program accepts (checked before it is decoded) or when
    // the clipboard's picture data cannot be decoded.
    // The clipboard is read on the window's thread; decoding and converting what it gave is
    // handed to run, which may do it on a worker thread (as long work), so the window is
    // not held up by a large picture.
    using Runner = std::function<void(const std::function<void()>&)>;
    bool GetBitmap(TBitmap& bitmap, const Runner& run = {}) const;

    // Re-reads what the clipboard offers (normally done on its change signal).
    void Refresh();

    // True when the data offers a picture that GetBitmap can take.
    static bool OffersPicture(const QMimeData* mime);

  signals:
    // After each refresh: whether a picture is offered may have changed.
    void Refreshed();

  private:
    TClipboard();
    bool hasPicture_ = false;
};
