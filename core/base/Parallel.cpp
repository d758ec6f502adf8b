#include "base/Parallel.h"

#include <emmintrin.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

// How the pieces of a call get to threads. A call takes one of a few slots and publishes its
// pieces there; the slot's state word holds the call's generation, the helper seats still
// free and the next piece to take, so a thread takes a piece (and, a helper's first, a seat)
// by one compare-and-swap on it. A thread that read the slot before the call ended, and then
// was kept off its processor, finds the generation changed and takes nothing: nobody ever
// waits for a thread that has not taken a piece. The caller takes pieces like the helpers;
// once they are all taken it waits only for the ones still running.
//
// The helpers live as long as the program. Without work they spin a few microseconds (a call
// that follows at once finds them awake) and then sleep on a futex; a call wakes as many as it
// has seats for. Everything the pieces see is handed over through the atomics below, which
// ThreadSanitizer follows like any other.

namespace {

std::atomic<int> chosenThreads{0};
std::atomic<std::int64_t> smallWorkBytes{DefaultSmallWorkBytes};

using TPieceFn = void (*)(void*, int);

// The state word: generation << 32 | seats << 24 | next piece.
constexpr std::uint64_t NextMask = (std::uint64_t{1} << 24) - 1;
constexpr std::uint64_t ClosedNext = NextMask; // no call has this many pieces
constexpr int MaxPiecesPerCall = int(NextMask) - 1;
inline std::uint64_t Generation(std::uint64_t s) {
    return s >> 32;
}
inline int Seats(std::uint64_t s) {
    return int((s >> 24) & 0xFF);
}
inline int Next(std::uint64_t s) {
    return int(s & NextMask);
}
inline std::uint64_t State(std::uint64_t generation, int seats, std::uint64_t next) {
    return generation << 32 | std::uint64_t(seats) << 24 | next;
}

struct alignas(64) TSlot {
    std::atomic<std::uint64_t> state{State(0, 0, ClosedNext)};
    std::atomic<int> count{0};
    std::atomic<TPieceFn> run{nullptr};
    std::atomic<void*> body{nullptr};
    alignas(64) std::atomic<std::uint32_t> done{0}; // pieces finished (a futex word)
    std::atomic<bool> taken{false};                 // a call owns the slot
    std::atomic<bool> callerSleeps{false};
};

constexpr int SlotCount = 8;
TSlot slots[SlotCount];

// Bumped whenever a call publishes pieces; idle helpers sleep on it.
alignas(64) std::atomic<std::uint32_t> published{0};
std::atomic<int> sleepingHelpers{0};

std::mutex poolLock;
int helperThreads = 0; // started so far (under poolLock)

// Whether this thread is running pieces: a call from inside a piece runs its pieces on this
// thread.
thread_local bool inPieces = false;

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op | FUTEX_PRIVATE_FLAG,
                   value, nullptr, nullptr, 0);
}

// Spins up to about `micros` microseconds while done() is false; true once it is.
template <class Done> bool SpinBriefly(int micros, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (done())
                return true;
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() >= until)
            return done();
    }
}

constexpr int HelperSpinMicros = 30;
constexpr int CallerSpinMicros = 30;

// Runs piece i of the slot's call of count pieces and counts it done.
void RunOne(TSlot& slot, int count, TPieceFn run, void* body, int i) {
    const bool was = inPieces;
    inPieces = true;
    run(body, i);
    inPieces = was;
    // Once the last piece is counted the call may end and the slot start another: only the
    // futex word is touched after this (a wake the waiter does not need is harmless).
    const std::uint32_t finished = slot.done.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (finished == std::uint32_t(count) && slot.callerSleeps.load(std::memory_order_seq_cst))
        Futex(&slot.done, FUTEX_WAKE, 1);
}

// A helper's turn at one slot: takes a seat and then pieces until none is left. True if it ran
// any.
bool HelpAt(TSlot& slot) {
    std::uint64_t s = slot.state.load(std::memory_order_acquire);
    if (Seats(s) == 0 || Next(s) == int(ClosedNext))
        return false;
    const std::uint64_t generation = Generation(s);
    // Read before the seat is taken, and used only once a compare-and-swap has seen the
    // generation unchanged: a call closes its slot before the next one writes these (with
    // release, so that a thread seeing the next call's values sees the slot closed).
    const int count = slot.count.load(std::memory_order_acquire);
    const TPieceFn run = slot.run.load(std::memory_order_acquire);
    void* const body = slot.body.load(std::memory_order_acquire);
    bool seated = false;
    for (;;) {
        if (Generation(s) != generation || Next(s) >= count || (!seated && Seats(s) == 0))
            return seated;
        const std::uint64_t taken = seated ? s + 1 : s + 1 - (std::uint64_t{1} << 24);
        if (slot.state.compare_exchange_weak(s, taken, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
            seated = true;
            RunOne(slot, count, run, body, Next(s));
            s = slot.state.load(std::memory_order_acquire);
        }
    }
}

bool HelpAnywhere() {
    bool any = false;
    for (TSlot& slot : slots)
        if (HelpAt(slot))
            any = true;
    return any;
}

bool AnySeatFree() {
    for (const TSlot& slot : slots) {
        const std::uint64_t s = slot.state.load(std::memory_order_relaxed);
        if (Seats(s) > 0 && Next(s) < slot.count.load(std::memory_order_relaxed))
            return true;
    }
    return false;
}

[[noreturn]] void HelperLoop() {
    for (;;) {
        const std::uint32_t seen = published.load(std::memory_order_acquire);
        if (HelpAnywhere())
            continue;
        if (SpinBriefly(HelperSpinMicros, [&] {
                return published.load(std::memory_order_relaxed) != seen || AnySeatFree();
            }))
            continue;
        sleepingHelpers.fetch_add(1, std::memory_order_seq_cst);
        if (published.load(std::memory_order_seq_cst) == seen && !AnySeatFree())
            Futex(&published, FUTEX_WAIT, seen);
        sleepingHelpers.fetch_sub(1, std::memory_order_relaxed);
    }
}

// Makes sure at least `helpers` helper threads exist.
void StartHelpers(int helpers) {
    const std::lock_guard<std::mutex> hold(poolLock);
    for (; helperThreads < helpers; ++helperThreads) {
        try {
            std::thread(HelperLoop).detach();
        } catch (const std::system_error&) {
            return; // the pieces run on the threads there are
        }
    }
}

TSlot* TakeSlot() {
    for (TSlot& slot : slots) {
        bool expected = false;
        if (!slot.taken.load(std::memory_order_relaxed) &&
            slot.taken.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return &slot;
    }
    return nullptr;
}

// Runs count pieces over the caller and threads - 1 helpers.
void Share(TSlot& slot, int count, TPieceFn run, void* body, int threads) {
    StartHelpers(threads - 1);
    const std::uint64_t generation = Generation(slot.state.load(std::memory_order_relaxed)) + 1;
    slot.count.store(count, std::memory_order_release);
    slot.run.store(run, std::memory_order_release);
    slot.body.store(body, std::memory_order_release);
    slot.done.store(0, std::memory_order_relaxed);
    slot.callerSleeps.store(false, std::memory_order_relaxed);
    slot.state.store(State(generation, threads - 1, 0), std::memory_order_release);
    published.fetch_add(1, std::memory_order_seq_cst);
    if (sleepingHelpers.load(std::memory_order_seq_cst) > 0)
        Futex(&published, FUTEX_WAKE, std::uint32_t(threads - 1));

    // The caller's share: pieces until none is left.
    std::uint64_t s = slot.state.load(std::memory_order_acquire);
    while (Next(s) < count) {
        if (slot.state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
            RunOne(slot, count, run, body, Next(s));
            s = slot.state.load(std::memory_order_acquire);
        }
    }
    // No seat is left to take, whatever helpers are late.
    slot.state.store(State(generation, 0, ClosedNext), std::memory_order_release);

    // The pieces still running.
    const auto finished = [&] {
        return slot.done.load(std::memory_order_acquire) == std::uint32_t(count);
    };
    if (!SpinBriefly(CallerSpinMicros, finished)) {
        slot.callerSleeps.store(true, std::memory_order_seq_cst);
        for (std::uint32_t d;
             (d = slot.done.load(std::memory_order_seq_cst)) != std::uint32_t(count);)
            Futex(&slot.done, FUTEX_WAIT, d);
    }
    slot.taken.store(false, std::memory_order_release);
}

int ProcessorsOfThisProgram() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return int(std::thread::hardware_concurrency());
}

} // namespace

int MachineWorkThreads() {
    static const int processors = ProcessorsOfThisProgram();
    return std::clamp(processors, 1, MaxWorkThreads);
}

int WorkThreads() {
    const int n = chosenThreads.load(std::memory_order_relaxed);
    return n > 0 ? n : MachineWorkThreads();
}

void SetWorkThreads(int threads) {
    chosenThreads.store(std::max(threads, 0), std::memory_order_relaxed);
}

int MemoryWorkThreads() {
    return std::min(WorkThreads(), MemoryWorkThreadsCap);
}

std::int64_t SmallWorkBytes() {
    return smallWorkBytes.load(std::memory_order_relaxed);
}

void SetSmallWorkBytes(std::int64_t bytes) {
    smallWorkBytes.store(bytes < 0 ? DefaultSmallWorkBytes : bytes, std::memory_order_relaxed);
}

int PiecesFor(std::int64_t bytes, int maxPieces, int perThread, int threads) {
    threads = std::min(threads > 0 ? threads : MaxWorkThreads, WorkThreads());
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

void RunPieces(int count, void (*piece)(void*, int), void* body, int threads) {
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
    using TOne = decltype(one);
    const TPieceFn runOne = [](void* o, int i) { (*static_cast<TOne*>(o))(i); };
    threads = std::min({threads > 0 ? threads : MaxWorkThreads, WorkThreads(), count});
    TSlot* slot = threads > 1 && !inPieces && count <= MaxPiecesPerCall ? TakeSlot() : nullptr;
    if (slot) {
        Share(*slot, count, runOne, &one, threads);
    } else {
        const bool was = inPieces;
        inPieces = true;
        for (int i = 0; i < count; ++i)
            one(i);
        inPieces = was;
    }
    if (failure)
        std::rethrow_exception(failure);
    if (work && work->IsCancelled())
        throw TWorkCancelled{};
}

void CopyBytes(void* dst, const void* src, std::size_t n) {
    if (n == 0)
        return;
    const int pieces = MemoryPiecesFor(static_cast<std::int64_t>(n), 1 << 20);
    if (pieces <= 1) {
        std::memcpy(dst, src, n);
        return;
    }
    // A copy is part of work that counts its own units.
    const TWorkScope untracked(nullptr);
    ForEachPiece(
        pieces,
        [&](int i) {
            // Pieces start on cache-line boundaries.
            auto bound = [&](int k) { return k == pieces ? n : n / pieces * k / 64 * 64; };
            const std::size_t first = bound(i), end = bound(i + 1);
            std::memcpy(static_cast<char*>(dst) + first, static_cast<const char*>(src) + first,
                        end - first);
        },
        MemoryWorkThreads());
}
