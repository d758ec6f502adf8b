#include "base/Parallel.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>

// ThreadSanitizer does not see OpenMP's own synchronisation (libgomp is not built for it), so
// the start and the end of a parallel region are told to it: everything before the region
// happens before each piece, and each piece before everything after the region. The hand-over
// of the region's own variables to the team (written as the region starts, after anything can
// be told) is left out of its sight: RunPieces itself is not instrumented, the pieces are. The
// pieces of one region hand each other nothing through these tokens, so a race between two
// pieces is still reported (regions that different threads run at once are ordered somewhat
// more than they are).
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define PICTAVO_TSAN_ACQUIRE(a) __tsan_acquire(a)
#define PICTAVO_TSAN_RELEASE(a) __tsan_release(a)
#define PICTAVO_NOT_FOR_TSAN __attribute__((no_sanitize("thread")))
#else
#define PICTAVO_TSAN_ACQUIRE(a) ((void)(a))
#define PICTAVO_TSAN_RELEASE(a) ((void)(a))
#define PICTAVO_NOT_FOR_TSAN
#endif

namespace {

std::atomic<int> chosenThreads{0};
std::atomic<std::int64_t> smallWorkBytes{DefaultSmallWorkBytes};
[[maybe_unused]] char regionStart, regionEnd; // ThreadSanitizer's tokens (see above)

} // namespace

int MachineWorkThreads() {
    return std::clamp(omp_get_num_procs(), 1, MaxWorkThreads);
}

int WorkThreads() {
    const int n = chosenThreads.load(std::memory_order_relaxed);
    return n > 0 ? n : MachineWorkThreads();
}

void SetWorkThreads(int threads) {
    chosenThreads.store(std::max(threads, 0), std::memory_order_relaxed);
}

std::int64_t SmallWorkBytes() {
    return smallWorkBytes.load(std::memory_order_relaxed);
}

void SetSmallWorkBytes(std::int64_t bytes) {
    smallWorkBytes.store(bytes < 0 ? DefaultSmallWorkBytes : bytes, std::memory_order_relaxed);
}

int PiecesFor(std::int64_t bytes, int maxPieces, int perThread) {
    const int threads = WorkThreads();
    if (threads <= 1 || maxPieces <= 1)
        return 1;
    const std::int64_t small = SmallWorkBytes();
    if (bytes < small * 2)
        return 1;
    std::int64_t pieces = std::int64_t{threads} * std::max(perThread, 1);
    if (small > 0)
        pieces = std::min(pieces, bytes / small);
    return static_cast<int>(std::clamp<std::int64_t>(pieces, 1, maxPieces));
}

PICTAVO_NOT_FOR_TSAN void RunPieces(int count, void (*piece)(void*, int), void* body) {
    if (count <= 0)
        return;
    TWork* const work = CurrentWorkOfThread;
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto one = [&](int i) {
        if (stop.load(std::memory_order_relaxed) || (work && work->IsCancelled()))
            return;
        try {
            const TWorkScope same(work);
            piece(body, i);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
            stop.store(true, std::memory_order_relaxed);
        }
    };
    const int threads = std::min(WorkThreads(), count);
    if (threads <= 1) {
        for (int i = 0; i < count; ++i)
            one(i);
    } else {
        PICTAVO_TSAN_RELEASE(&regionStart);
#pragma omp parallel num_threads(threads)
        {
            PICTAVO_TSAN_ACQUIRE(&regionStart);
#pragma omp for schedule(dynamic, 1)
            for (int i = 0; i < count; ++i)
                one(i);
            PICTAVO_TSAN_RELEASE(&regionEnd);
        }
        PICTAVO_TSAN_ACQUIRE(&regionEnd);
    }
    if (failure)
        std::rethrow_exception(failure);
    if (work && work->IsCancelled())
        throw TWorkCancelled{};
}

void CopyBytes(void* dst, const void* src, std::size_t n) {
    if (n == 0)
        return;
    const int pieces = PiecesFor(static_cast<std::int64_t>(n), 1 << 20);
    if (pieces <= 1) {
        std::memcpy(dst, src, n);
        return;
    }
    // A copy is part of work that counts its own units.
    const TWorkScope untracked(nullptr);
    ForEachPiece(pieces, [&](int i) {
        // Pieces start on cache-line boundaries.
        auto bound = [&](int k) { return k == pieces ? n : n / pieces * k / 64 * 64; };
        const std::size_t first = bound(i), end = bound(i + 1);
        std::memcpy(static_cast<char*>(dst) + first, static_cast<const char*>(src) + first,
                    end - first);
    });
}
