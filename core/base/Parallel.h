#pragma once

// Sharing the pixel work of one command over several threads: the caller's own and helpers
// from a pool kept for the purpose. The caller waits: every function here returns only when
// all its pieces are done, so nothing outside the command ever sees a half-done picture, and
// the window's state stays on the window's thread.
//
// The pieces are taken one at a time by whichever thread is free, the caller first among them,
// so work never waits for a helper that another program keeps off its processor: a helper that
// has not taken a piece by the time the last one is gone is not waited for. Idle helpers spin
// only a few microseconds before they sleep, and a caller waiting for the last pieces does the
// same.

#include "base/Work.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The number of threads the pixel work is shared over: the processors this program may run
// on, capped at MaxWorkThreads (the point kernels are bound by the memory's bandwidth long
// before that, and the low-pass filter's strips grow too short to pay for the rows they
// recompute), unless SetWorkThreads chose another number. SetWorkThreads(0) follows the
// machine again.
constexpr int MaxWorkThreads = 16;
int MachineWorkThreads();
int WorkThreads();
void SetWorkThreads(int threads);

// The threads for work bound by the memory's bandwidth (copies, flips, point operations): at
// most MemoryWorkThreadsCap of WorkThreads(). More threads than the memory can feed only add
// waiting for the slowest of them.
constexpr int MemoryWorkThreadsCap = 8;
int MemoryWorkThreads();

// Work below this many bytes stays on the calling thread, where waking others would cost
// more than it saves. Tests set 0 to split even the smallest pictures; a negative value
// restores the default.
constexpr std::int64_t DefaultSmallWorkBytes = 256 * 1024;
std::int64_t SmallWorkBytes();
void SetSmallWorkBytes(std::int64_t bytes);

// How many pieces work of `bytes` bytes is best cut into: 1 for small work, else perThread for
// every thread (a few, so that a thread slowed by another program leaves little waiting),
// each at least SmallWorkBytes; never more than maxPieces. threads: the threads the work is
// meant for (at most WorkThreads(); 0: WorkThreads()).
int PiecesFor(std::int64_t bytes, int maxPieces, int perThread = 4, int threads = 0);

// PiecesFor for memory-bound work, over MemoryWorkThreads().
inline int MemoryPiecesFor(std::int64_t bytes, int maxPieces, int perThread = 4) {
    return PiecesFor(bytes, maxPieces, perThread, MemoryWorkThreads());
}

// Runs body(i) for every i in [0, count), shared over up to `threads` threads (at most
// WorkThreads(); 0: WorkThreads()), the calling thread among them, each piece with the calling
// thread's TWork (base/Work.h) as its own thread's. Once that work (if any) is cancelled, no
// further piece starts and TWorkCancelled is thrown when the running ones are done; an
// exception from a piece stops the others from starting and is thrown again here. Called from
// inside a piece, it runs all its pieces on that thread.
void RunPieces(int count, void (*piece)(void* body, int i), void* body, int threads = 0);

template <class Body> void ForEachPiece(int count, Body&& body, int threads = 0) {
    RunPieces(
        count, [](void* b, int i) { (*static_cast<std::remove_reference_t<Body>*>(b))(i); }, &body,
        threads);
}

// Rows [0, rows) in `pieces` strips of about equal height: body(first, end) for each, and
// end - first added to the current work's Done when a strip is finished.
template <class Body> void ForEachRowStrip(int rows, int pieces, Body&& body, int threads = 0) {
    if (rows <= 0)
        return;
    if (pieces > rows)
        pieces = rows;
    if (pieces < 1)
        pieces = 1;
    ForEachPiece(
        pieces,
        [&](int i) {
            const int first = static_cast<int>(std::int64_t{rows} * i / pieces);
            const int end = static_cast<int>(std::int64_t{rows} * (i + 1) / pieces);
            body(first, end);
            if (TWork* work = CurrentWorkOfThread)
                work->Add(end - first);
        },
        threads);
}

// memcpy of n bytes, shared over the memory's threads when large.
void CopyBytes(void* dst, const void* src, std::size_t n);
