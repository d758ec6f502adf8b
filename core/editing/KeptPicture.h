#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bitmap/TBitmap.h"

// A whole picture that an undo step keeps, held as it is or compressed (zstd, in bands of rows
// that threads of their own compress and decompress).
//
// The picture is held as it is (Raw) until the compressing thread takes it (Compressing), and
// then compressed (Packed), or as it is for good when compression would save nothing or
// failed (Kept). While Compressing, only the compressing thread reads the pixels; whoever takes
// the picture out meanwhile asks it to stop and waits for the state to change.
class TKeptPicture {
  public:
    // Holds the picture (taken over, no copy), as it is until it is compressed.
    void Put(TBitmap& picture);

    // Gives the picture to out (an empty bitmap), stopping a compression under way. A failure
    // to decompress (no memory) leaves this as it was.
    void TakeInto(TBitmap& out);

    // For a difference between two pictures of one layout: adds the bytes held to target's
    // (subtract: takes them away), byte by byte modulo 256, rows' padding included. The bytes
    // stay held, and a compression under way goes on. A failure to decompress (no memory)
    // leaves target as it was.
    void AddTo(TBitmap& target, bool subtract) const;

    // The picture is no longer wanted: a compression under way stops soon.
    void Drop();

    // What it takes, in bytes: the picture's, or its bands' once compressed.
    std::int64_t Bytes() const { return bytes_; }
    // Whether it is still to be compressed, or being compressed.
    bool Waiting() const;

    // On the compressing thread: compresses the picture held as it is, unless it is to stop.
    void Compress();

  private:
    enum TState : std::uint8_t { Raw, Compressing, Packed, Kept, Gone };

    void Unpack(TBitmap& out) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TState state_ = Gone;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> bytes_{0};
    TBitmap raw_;
    // Packed: the picture's layout, and its rows in bands of bandRows_ rows.
    int width_ = 0, height_ = 0, bandRows_ = 0;
    std::int64_t stride_ = 0;
    TPixelFormat format_ = pf24bit;
    std::vector<TPaletteEntry> palette_;
    TStorage storage_;
    TPictureMetaPtr meta_;
    std::vector<std::vector<std::uint8_t>> bands_;
};

// Queues the picture for compression on the compressing thread, which takes the pictures one
// after another in the order they come.
void CompressInBackground(const std::shared_ptr<TKeptPicture>& picture);
// Waits until the compressing thread has nothing left to do.
void WaitForBackgroundCompression();
