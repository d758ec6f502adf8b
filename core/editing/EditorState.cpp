/*
 * Keeps the working bitmap, its committed backup and the undo history in step. Restore copies the
 * backup over the working bitmap, and Commit goes the other way; both copy just the changed
 * rectangles while the two are known to be in sync. Edits are recorded in the history before they
 * are committed, and undo and redo first restore, so uncommitted drawing never enters a step.
 * Revision numbers tell whether the picture differs from the saved one.
 */
#include "editing/EditorState.h"

#include <algorithm>

#include "bitmap/TCanvas.h"
#include "ops/Operations.h"

namespace {

// Drawing across sizes, formats or palettes crops or converts pixels, so only bitmaps alike in all
// of these may be marked as synced after it.
bool SameShape(const TBitmap& a, const TBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           a.PixelFormat() == b.PixelFormat() && a.Palette() == b.Palette();
}

} // namespace

// While the working bitmap is the backup but for what the canvas has drawn since the last
// restore or commit, copying back only those rectangles gives exactly the pixels of a full
// copy; a drag that redraws a small figure then costs little however large the picture.
void Restore(TBitmap& working, const TBitmap& backup) {
    if (working.Empty() || backup.Empty() || &working == &backup)
        return;
    if (working.IsSyncedWith(backup)) {
        working.Canvas().CopyRects(working.ChangedRects(), backup);
        // Marking anew makes this the state from which later changes are counted.
        working.MarkSyncedWith(backup);
        return;
    }
    working.Canvas().Draw(0, 0, backup);
    if (SameShape(working, backup))
        working.MarkSyncedWith(backup);
}

void Commit(TBitmap& working, TBitmap& backup) {
    if (working.IsSyncedWith(backup))
        backup.Canvas().CopyRects(working.ChangedRects(), working);
    else
        backup.ShareFrom(working); // copied by whichever is written first
    working.MarkSyncedWith(backup);
}

// A drag may run in any direction: from (30, 40) to (10, 50) gives left 10, top 40, right 30,
// bottom 50.
TRect SelectionOf(const EditorState& e) {
    return TRect{std::min(e.StartX, e.EndX), std::min(e.StartY, e.EndY), std::max(e.StartX, e.EndX),
                 std::max(e.StartY, e.EndY)};
}

bool PicturePresent(const TBitmap& working) {
    return working.ScanLine(0) != nullptr;
}

void MarkEdited(EditorState& e) {
    // Undo moves Revision back but not RevisionsIssued, so numbers aren't reused: with 5 saved and
    // undone to 4, the next edit is 6 and still counts as changed.
    e.Revision = ++e.RevisionsIssued;
}

void MarkSaved(EditorState& e) {
    e.SavedRevision = e.Revision;
}

bool PictureChanged(const EditorState& e) {
    return e.Revision != e.SavedRevision;
}

bool CommitEdit(TBitmap& working, EditorState& e, const TReversal* reversal) {
    const std::uint64_t before = e.Revision;
    // Must come before Commit, which overwrites the backup, the only picture from before the edit.
    const bool changed = e.History.Record(working, e.BackupBitmap, reversal);
    try {
        Commit(working, e.BackupBitmap);
    } catch (...) {
        // The step just recorded is given up if the commit fails, as its edit never reached the
        // backup.
        if (changed)
            e.History.Abandon(working, e.BackupBitmap);
        throw;
    }
    if (changed) {
        MarkEdited(e);
        // Both numbers go with the step, so that undo and redo can hand back the matching
        // revision.
        e.History.SetRevisions(before, e.Revision);
    }
    return changed;
}

bool CommitOperation(TBitmap& working, EditorState& e, const TOperation& op,
                     const TOperationArgs& args) {
    TOperationArgs backward;
    // An operation that can't be reversed for these arguments is committed without a reversal.
    if (!op.Reverse || !op.Reverse(args, backward))
        return CommitEdit(working, e);
    // The arguments are copied into the functions but op is held by reference, so it must outlive
    // every use of them.
    const TReversal reversal{
        [&op, args](const TBitmap& source, TBitmap& result) { op.Apply(source, result, args, 0); },
        [&op, backward](const TBitmap& source, TBitmap& result) {
            op.Apply(source, result, backward, 0);
        }};
    return CommitEdit(working, e, &reversal);
}

bool UndoEdit(TBitmap& working, EditorState& e) {
    if (!e.History.CanUndo())
        return false;
    // Drops an unfinished drag's drawing, so the history starts from the committed picture.
    Restore(working, e.BackupBitmap);
    e.Revision = e.History.Undo(working, e.BackupBitmap);
    return true;
}

bool RedoEdit(TBitmap& working, EditorState& e) {
    if (!e.History.CanRedo())
        return false;
    Restore(working, e.BackupBitmap);
    e.Revision = e.History.Redo(working, e.BackupBitmap);
    return true;
}
