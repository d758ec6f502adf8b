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

    bool IsCancelled() const { return Cancelled.load(std::memory_order_relaxed); }
    void Add(std::int64_t units) { Done.fetch_add(units, std::memory_order_relaxed); }
};

// Thrown out of work whose TWork was cancelled.
struct TWorkCancelled {};
