#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/Work.h"
#include "bitmap/TBitmap.h"

// The rows of a picture while a reader is still decoding it, for a view on another thread that
// shows them as they come in (the top of a large photo is on the screen long before its last
// row is decoded). No pixel is copied: the view reads the reader's own rows, which become the
// opened picture.
//
// A reader that writes its result from the top down, in the form it will return it, publishes
// the rows once they are allocated (Begin) and counts the rows that are complete (RowsDone).
// The rows stay published while the picture they belong to lives on unchanged (a reader
// hands its result over without moving the pixels); whoever frees, moves or rewrites them
// first withdraws them (End), which waits for a paint in progress. The viewer reads them
// only inside Read.
class TPartialPicture {
  public:
    // What the viewer sees. pf8bit rows are grey levels (the identity grey palette).
    struct TRows {
        const std::uint8_t* Bits = nullptr;
        int Width = 0, Height = 0;
        std::int64_t Stride = 0;
        TPixelFormat Format = pf24bit;
        int Done = 0; // rows from the top that are complete
    };

    void Begin(const TBitmap& picture) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            rows_ = TRows{picture.Bits(),   picture.Width(),       picture.Height(),
                          picture.Stride(), picture.PixelFormat(), 0};
            done_.store(0, std::memory_order_relaxed);
            published_.store(true, std::memory_order_release);
        }
        // Whoever waits for the work runs the window's event loop from now on.
        if (TWork* w = CurrentWorkOfThread)
            w->Shown.store(true, std::memory_order_relaxed);
    }
    // The first `rows` rows are written and stay as they are.
    void RowsDone(int rows) { done_.store(rows, std::memory_order_release); }
    void End() {
        const std::lock_guard<std::mutex> hold(lock_);
        published_.store(false, std::memory_order_relaxed);
        rows_ = TRows{};
    }

    bool Published() const { return published_.load(std::memory_order_acquire); }
    int Done() const { return done_.load(std::memory_order_acquire); }
    // Calls f with the rows published (Bits null when none are), which stay valid during the
    // call.
    template <class F> void Read(F&& f) const {
        const std::lock_guard<std::mutex> hold(lock_);
        TRows rows = rows_;
        rows.Done = rows.Bits ? done_.load(std::memory_order_acquire) : 0;
        f(rows);
    }

  private:
    mutable std::mutex lock_;
    TRows rows_; // under lock_
    std::atomic<bool> published_{false};
    std::atomic<int> done_{0};
};

// Where the current thread's reader publishes its rows, or nullptr: nobody looks.
inline thread_local TPartialPicture* CurrentPartialPictureOfThread = nullptr;

class TPartialPictureScope : public TCurrentScope<TPartialPicture> {
  public:
    explicit TPartialPictureScope(TPartialPicture* partial)
        : TCurrentScope(CurrentPartialPictureOfThread, partial) {}
};

// A reader's publication of its result's rows: withdrawn when the reader fails (the rows are
// then freed), left published once the reader has handed its result over (Keep).
class TPublishedRows {
  public:
    explicit TPublishedRows(const TBitmap& picture) : partial_(CurrentPartialPictureOfThread) {
        if (partial_)
            partial_->Begin(picture);
    }
    ~TPublishedRows() {
        if (partial_ && !kept_)
            partial_->End();
    }
    TPublishedRows(const TPublishedRows&) = delete;
    TPublishedRows& operator=(const TPublishedRows&) = delete;

    void RowsDone(int rows) {
        if (partial_)
            partial_->RowsDone(rows);
    }
    void Keep() { kept_ = true; }

  private:
    TPartialPicture* partial_;
    bool kept_ = false;
};
