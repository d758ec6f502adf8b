#include "base/Parallel.h"

#include <QRunnable>
#include <QThreadPool>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

// The pieces of a call are run by the calling thread and by helpers from a pool of threads
// kept for the purpose (Qt's QThreadPool), which sleep while there is no work. (A runtime whose
// idle threads spin a while, as OpenMP's do unless told otherwise before the program starts,
// takes the processors from the working threads when other programs keep the machine busy:
// a view's repaint took several times as long on all threads as on one.)
//
// ThreadSanitizer does not see how the pool hands a helper to its thread (Qt is not built for
// it), so that hand-over is told to it: what the caller did before starting a helper happens
// before the helper runs. The helpers' ends are seen through the std::mutex the caller waits
// on; the pieces of one call hand each other nothing, so a race between two pieces is still
// reported.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define PICTAVO_TSAN_ACQUIRE(a) __tsan_acquire(a)
#define PICTAVO_TSAN_RELEASE(a) __tsan_release(a)
#else
#define PICTAVO_TSAN_ACQUIRE(a) ((void)(a))
#define PICTAVO_TSAN_RELEASE(a) ((void)(a))
#endif

namespace {

std::atomic<int> chosenThreads{0};
std::atomic<std::int64_t> smallWorkBytes{DefaultSmallWorkBytes};

// Whether this thread is running pieces already: a call from inside a piece runs its own
// pieces on this thread, as the pool's threads are taken.
thread_local bool inPieces = false;

QThreadPool& Pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // kept to the end: its threads sleep while idle
        p->setMaxThreadCount(MaxWorkThreads - 1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

class Helper;

// One call's pieces, taken in turn by whoever is free. Its helpers are started as a tree:
// the caller starts two, and each helper that finds pieces left starts two more, so that the
// caller soon gets to its own share and small work wakes few threads.
struct Job {
    int count;
    void (*run)(void* one, int i);
    void* one;
    std::atomic<int> next{0};
    Helper* helpers = nullptr;
    int helperCount = 0;
    std::mutex lock;
    std::condition_variable finished;
    int started = 0;     // helpers handed to the pool
    int helping = 0;     // of those, the ones not done
    bool closed = false; // the caller has taken the last piece: no more helpers start

    void StartMore();
    void Drain() {
        const bool was = inPieces;
        inPieces = true;
        for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            run(one, i);
        inPieces = was;
    }
};

class Helper : public QRunnable {
  public:
    Job* job = nullptr;
    void run() override {
        PICTAVO_TSAN_ACQUIRE(this);
        Job* j = job;
        if (j->next.load(std::memory_order_relaxed) < j->count)
            j->StartMore();
        j->Drain();
        const std::lock_guard<std::mutex> hold(j->lock);
        if (--j->helping == 0)
            j->finished.notify_one();
    }
};

void Job::StartMore() {
    for (int k = 0; k < 2; ++k) {
        int h;
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (closed || started == helperCount)
                return;
            h = started++;
            ++helping;
        }
        helpers[h].setAutoDelete(false);
        helpers[h].job = this;
        PICTAVO_TSAN_RELEASE(&helpers[h]);
        Pool().start(&helpers[h]);
    }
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

void RunPieces(int count, TWork* work, void (*piece)(void*, int), void* body) {
    if (count <= 0)
        return;
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto one = [&](int i) {
        if (stop.load(std::memory_order_relaxed) || (work && work->IsCancelled()))
            return;
        try {
            piece(body, i);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
            stop.store(true, std::memory_order_relaxed);
        }
    };
    using One = decltype(one);
    Job job;
    job.count = count;
    job.run = [](void* o, int i) { (*static_cast<One*>(o))(i); };
    job.one = &one;
    const int threads = inPieces ? 1 : std::min(WorkThreads(), count);
    if (threads <= 1) {
        job.Drain();
    } else {
        // Helpers that have not started by the time the caller has taken every piece (the pool
        // busy with another call's) are taken back; the caller waits only for those that run.
        const auto helper = std::make_unique<Helper[]>(std::size_t(threads - 1));
        job.helpers = helper.get();
        job.helperCount = threads - 1;
        job.StartMore();
        job.Drain();
        int started;
        {
            const std::lock_guard<std::mutex> hold(job.lock);
            job.closed = true;
            started = job.started;
        }
        int notRun = 0;
        for (int h = 0; h < started; ++h)
            if (Pool().tryTake(&helper[h]))
                ++notRun;
        std::unique_lock<std::mutex> hold(job.lock);
        job.helping -= notRun;
        job.finished.wait(hold, [&] { return job.helping == 0; });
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
    ForEachPiece(pieces, nullptr, [&](int i) {
        // Pieces start on cache-line boundaries.
        auto bound = [&](int k) { return k == pieces ? n : n / pieces * k / 64 * 64; };
        const std::size_t first = bound(i), end = bound(i + 1);
        std::memcpy(static_cast<char*>(dst) + first, static_cast<const char*>(src) + first,
                    end - first);
    });
}
