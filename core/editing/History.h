#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap/TBitmap.h"

class TKeptPicture;

// How an edit runs forwards and backwards: each makes the picture on the other side of the
// step from the one given, exactly (every pixel byte, the size, format, palette, storage and
// photo data), so the step needs to keep no pixels at all.
struct TReversal {
    std::function<void(const TBitmap&source, TBitmap&result)> Forward, Backward;
};

// The committed pictures behind and ahead of the current one, for Undo and Redo.
//
// Each step keeps only what its edit changed: nothing for an edit that can run backwards (a
// TReversal), the 64 x 64 tiles whose pixels differ between the picture before and after the
// commit, or the whole picture when every tile differs or the size, pixel format or palette
// changed. A step holds one side of the change, the one not committed at the moment: the
// picture before it while it is behind, the picture after it once it has been undone. Undo and
// Redo swap that side with the committed picture's, so a step never needs both at once.
//
// A whole-picture step that keeps the size, format and palette keeps, instead of either side,
// the difference after - before, byte by byte modulo 256: Undo takes it from the committed
// picture, Redo adds it, so the one difference serves both ways and stays as it is. A change of
// brightness makes it nearly the same byte throughout, which compresses to almost nothing.
//
// A whole picture kept by a step is compressed (zstd, in bands) on a thread of its own after
// the command has returned, and kept as it is where that saves nothing. Undo or Redo of a step
// whose picture is being compressed stops the compression and takes the picture as it is.
//
// The steps together stay within a budget of bytes; the oldest go first, but the newest step
// is always kept, however large. Before dropping a step for pictures still waiting to be
// compressed, the history waits for their compression.
class TEditHistory {
  public:
    // A quarter of the machine's memory, at most 1 GiB.
    static std::int64_t DefaultBudget();

    explicit TEditHistory(std::int64_t budgetBytes = DefaultBudget()) : budget_(budgetBytes) {}
    ~TEditHistory();
    TEditHistory(const TEditHistory&) = delete;
    TEditHistory& operator=(const TEditHistory&) = delete;

    void SetBudget(std::int64_t bytes);
    std::int64_t Budget() const { return budget_; }

    // Records the step from backup (the committed picture) to working (the picture about to be
    // committed), before the commit: the steps ahead are dropped, and the changed part of the
    // backup is kept. Returns false, and records nothing, when no pixel, size, format or
    // palette differs. A whole-picture step takes the backup's pixels over without a copy,
    // leaving the backup empty: the commit that follows gives it the new picture.
    //
    // With a reversal, the step keeps no pixels, and working must be reversal.Forward of the
    // backup; the backup is left as it is.
    bool Record(const TBitmap& working, TBitmap& backup, const TReversal* reversal = nullptr);
    // After a failed commit: gives the backup back what Record took and drops that step
    // (working: as it was given to Record).
    void Abandon(const TBitmap& working, TBitmap& backup);
    // The revisions (of the editing record's changed-since-saved count) before and after the
    // step Record has just made.
    void SetRevisions(std::uint64_t before, std::uint64_t after);

    bool CanUndo() const { return position_ > 0; }
    bool CanRedo() const { return position_ < steps_.size(); }

    // Steps back or forward: the backup becomes the committed picture before (after) the
    // step, and working a copy of it, equal to it and marked so. working should hold no marks
    // that the caller wants to keep. Return the revision of the picture now committed.
    std::uint64_t Undo(TBitmap& working, TBitmap& backup);
    std::uint64_t Redo(TBitmap& working, TBitmap& backup);

    // Forgets every step (a new picture was opened).
    void Clear();

    // What the steps hold, in bytes (whole pictures as compressed so far), and how many there
    // are behind and ahead.
    std::int64_t Bytes() const;
    std::size_t StepsBehind() const { return position_; }
    std::size_t StepsAhead() const { return steps_.size() - position_; }
    // The bytes of the newest step behind the current picture (0 when there is none).
    std::int64_t LastStepBytes() const;
    // What the newest step behind the current picture keeps.
    enum TStepKind : std::uint8_t { NoStep, TilesStep, WholeStep, ReversibleStep };
    TStepKind LastStepKind() const;

    // Waits until every whole picture of the steps is compressed (or found not to shrink).
    void WaitForCompression() const;
    // True once after the budget has made the history drop its oldest steps, until Clear: the
    // window says so, once.
    bool TakeDropNotice();

  private:
    struct Step {
        TStepKind kind = TilesStep;
        std::shared_ptr<TKeptPicture> picture; // whole: the side not committed
        // whole, one layout: picture holds the difference, and these the storage and photo
        // data of the side not committed
        bool difference = false;
        TStorage storage;
        TPictureMetaPtr meta;
        std::vector<TRect> tiles; // tiles: the tiles, and their pixels packed row by row
        std::vector<std::uint8_t> pixels;
        TReversal reversal; // reversible
        std::uint64_t revisionBefore = 0, revisionAfter = 0;
        std::int64_t Bytes() const;
    };

    void Swap(Step& s, TBitmap& working, TBitmap& backup, bool forward);
    void Trim();
    static void SwapStorageAndMeta(Step& s, TBitmap& backup);

    std::deque<Step> steps_;
    std::size_t position_ = 0; // steps_[0 .. position_) are behind, the rest ahead
    std::int64_t budget_;
    bool dropped_ = false, dropNoticeTaken_ = false;
};
