#pragma once

#include <atomic>
#include <cstdint>

// Shared between a long piece of pixel or file work and whoever waits for it (the progress
// dialog on the window's thread): the work adds to Done as it goes, out of Total units, and
// looks at Cancelled between units. Work that sees Cancelled stops early and throws
// TWorkCancelled; whatever it was writing is then to be thrown away by the caller.
struct TWork {
    std::atomic<std::int64_t> Done{0};
    std::atomic<std::int64_t> Total{0};
    std::atomic<bool> Cancelled{false};
    // The work has put part of its result on view (a picture's first rows): the waiter keeps
    // the windows painted from then on instead of waiting quietly for a short piece of work.
    std::atomic<bool> Shown{false};

    bool IsCancelled() const { return Cancelled.load(std::memory_order_relaxed); }
    void Add(std::int64_t units) { Done.fetch_add(units, std::memory_order_relaxed); }
};

// Thrown out of work whose TWork was cancelled.
struct TWorkCancelled {};

// The TWork of the work the current thread does for a waiter, or nullptr: the one way work
// reports its progress and learns of a cancel. The readers, writers, picture operations and
// pixel kernels report through it between rows, so a waiter can follow and cancel them without
// every function along the way passing it on; the pieces that base/Parallel.h shares over
// other threads run with their caller's.
inline thread_local TWork* CurrentWorkOfThread = nullptr;

// Sets a thread's current T (a thread_local pointer such as CurrentWorkOfThread) for the
// scope's lifetime; the one before comes back at its end.
template <class T> class TCurrentScope {
  public:
    TCurrentScope(T*& current, T* value) : current_(current), previous_(current) {
        current = value;
    }
    ~TCurrentScope() { current_ = previous_; }
    TCurrentScope(const TCurrentScope&) = delete;
    TCurrentScope& operator=(const TCurrentScope&) = delete;

  private:
    T*& current_;
    T* previous_;
};

// Makes work the current thread's TWork for the scope's lifetime (nullptr: work that nobody
// follows, such as a part of a command that reports its progress as a whole).
class TWorkScope : public TCurrentScope<TWork> {
  public:
    explicit TWorkScope(TWork* work) : TCurrentScope(CurrentWorkOfThread, work) {}
};

// For long work: adds to the total expected of the current thread's TWork (none: nothing).
inline void WorkExpect(std::int64_t units) {
    if (TWork* w = CurrentWorkOfThread)
        w->Total.fetch_add(units, std::memory_order_relaxed);
}

// For long work, between units: counts units as done and throws TWorkCancelled when the
// current thread's work was cancelled (no TWork: nothing).
inline void WorkDone(std::int64_t units) {
    if (TWork* w = CurrentWorkOfThread) {
        w->Add(units);
        if (w->IsCancelled())
            throw TWorkCancelled{};
    }
}

// Throws TWorkCancelled when the current thread's work was cancelled.
inline void WorkCheck() {
    WorkDone(0);
}
