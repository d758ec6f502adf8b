#include "editing/EditorState.h"

#include "bitmap/TCanvas.h"

void Restore(TBitmap& working, const TBitmap& backup) {
    working.Canvas().Draw(0, 0, backup);
}

void Commit(TBitmap& working, TBitmap& backup) {
    if (working.IsSyncedWith(backup)) {
        // The two were equal but for what the canvas has drawn since: copying that gives the
        // backup exactly the full copy's pixels.
        TCanvas& c = backup.Canvas();
        for (const TRect& r : working.ChangedRects())
            c.CopyRect(r, working, r);
    } else {
        backup.Assign(working);
    }
    working.MarkSyncedWith(backup);
}

bool PicturePresent(const TBitmap& working) {
    return working.ScanLine(0) != nullptr;
}

void MarkEdited(EditorState& e) {
    e.Revision = ++e.RevisionsIssued;
}

void MarkSaved(EditorState& e) {
    e.SavedRevision = e.Revision;
}

bool PictureChanged(const EditorState& e) {
    return e.Revision != e.SavedRevision;
}
