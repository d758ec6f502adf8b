#pragma once

#include <QObject>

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
    // Offers a copy of the bitmap to other programs as an image (PNG first, then BMP and the
    // other formats Qt writes). A bitmap without pixels empties the clipboard.
    void Assign(const TBitmap& bitmap);
    // Takes the clipboard's picture into bitmap as pf24bit (pf32bit when it has alpha).
    // Returns false, leaving bitmap alone, when the clipboard offers no readable picture;
    // throws Exception when the picture is larger than the program accepts.
    bool GetBitmap(TBitmap& bitmap) const;

    // Re-reads what the clipboard offers (normally done on its change signal).
    void Refresh();

  private:
    TClipboard();
    bool hasPicture_ = false;
};
