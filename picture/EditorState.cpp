/*
 * Passes pictures between a working bitmap and its backup; Commit copies first and marks the two
 * synced afterwards.
 */
#include "picture/EditorState.h"

#include "platform/TCanvas.h"

void Restore(TBitmap& working, const TBitmap& backup) {
    working.Canvas().Draw(0, 0, backup);
}

void Commit(TBitmap& working, TBitmap& backup) {
    backup.Assign(working);
    working.MarkSyncedWith(backup);
}

bool PicturePresent(const TBitmap& working) {
    return working.ScanLine(0) != nullptr;
}
