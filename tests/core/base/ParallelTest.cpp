// Sharing work over threads: every piece runs once, failures and cancellation come back to
// the caller, and small work stays on the calling thread.

#include "base/Parallel.h"
#include "base/Work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The suite runs once for each thread count in the instantiation below. The count is set through a
// free function and outlives the fixture, so TearDown puts back 0, the automatic setting, before
// other tests run.
class ParallelTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { SetWorkThreads(GetParam()); }
    void TearDown() override { SetWorkThreads(0); }
};

TEST_P(ParallelTest, EveryPieceRunsOnce) {
    for (int count : {1, 2, 3, 7, 100}) {
        // The counters start at zero and are atomic because pieces may run on different threads; a
        // skipped piece leaves 0 and a repeated one gives 2.
        std::vector<std::atomic<int>> runs(count);
        ForEachPiece(count, [&](int i) { runs[i].fetch_add(1); });
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "piece " << i << " of " << count;
    }
}

TEST_P(ParallelTest, RowStripsCoverEveryRowOnceAndCountThem) {
    // 2000 pieces exceed every row count here, so the strips must be fewer than asked for to stay
    // non-empty; 1001 rows divide evenly by neither 3 nor 16.
    for (int rows : {1, 5, 64, 1001})
        for (int pieces : {1, 3, 16, 2000}) {
            std::vector<std::atomic<int>> seen(rows);
            TWork work;
            // The scope ties this work record to the calls below it, and a fresh record for each
            // combination lets Done be compared with rows alone.
            TWorkScope scope(&work);
            ForEachRowStrip(rows, pieces, [&](int first, int end) {
                // A failed assertion leaves only this lambda, so the strip's rows stay uncounted
                // and the check after the call fails as well.
                ASSERT_LT(first, end);
                for (int r = first; r < end; ++r)
                    seen[r].fetch_add(1);
            });
            for (int r = 0; r < rows; ++r)
                ASSERT_EQ(seen[r].load(), 1) << "row " << r << " of " << rows;
            EXPECT_EQ(work.Done.load(), rows);
        }
}

TEST_P(ParallelTest, AFailingPieceIsThrownToTheCaller) {
    EXPECT_THROW(ForEachPiece(50,
                              [](int i) {
                                  if (i == 17)
                                      throw std::runtime_error("piece 17");
                              }),
                 std::runtime_error);
}

TEST_P(ParallelTest, CancelledWorkStartsNoPieceAndThrows) {
    TWork work;
    // Set before the call, so the expected count is exactly zero and does not depend on timing.
    work.Cancelled = true;
    std::atomic<int> runs{0};
    TWorkScope scope(&work);
    EXPECT_THROW(ForEachPiece(50, [&](int) { runs.fetch_add(1); }), TWorkCancelled);
    EXPECT_EQ(runs.load(), 0);
}

TEST_P(ParallelTest, CopyBytesCopiesEveryByte) {
    for (std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{3 << 20} + 5}) {
        std::vector<unsigned char> from(n), to(n, 0);
        // 131 is odd, so the values repeat only every 256 bytes (7, 138, 13, ...), and a block
        // copied to a slightly wrong offset shows up.
        for (std::size_t i = 0; i < n; ++i)
            from[i] = static_cast<unsigned char>(i * 131 + 7);
        CopyBytes(to.data(), from.data(), n);
        ASSERT_EQ(to, from) << n << " bytes";
    }
}

TEST_P(ParallelTest, CallsFromManyThreadsAtOnceEachRunEveryPieceOnce) {
    // More callers than the pool keeps calls apart for: the extra ones run on their own thread.
    constexpr int Callers = 12, Calls = 150;
    // Threads only count mismatches here; the one check follows the joins, when no caller can
    // still add to it.
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < Callers; ++c)
        callers.emplace_back([&, c] {
            for (int k = 0; k < Calls; ++k) {
                // Counts run from 1 to 40 and differ between neighbouring callers: caller 11 in
                // call 149 gets 1 + 226 % 40 = 27.
                const int count = 1 + (c * 7 + k) % 40;
                std::vector<std::atomic<int>> runs(count);
                ForEachPiece(count, [&](int i) { runs[i].fetch_add(1); });
                for (int i = 0; i < count; ++i)
                    if (runs[i].load() != 1)
                        wrong.fetch_add(1);
            }
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_P(ParallelTest, ACallInsideAPieceRunsOnThatPiecesThread) {
    std::atomic<int> elsewhere{0}, runs{0};
    ForEachPiece(8, [&](int) {
        // Taken inside the outer piece, since each outer piece may be on a different thread.
        const std::thread::id self = std::this_thread::get_id();
        ForEachPiece(16, [&](int) {
            runs.fetch_add(1);
            if (std::this_thread::get_id() != self)
                elsewhere.fetch_add(1);
        });
    });
    EXPECT_EQ(runs.load(), 8 * 16);
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST_P(ParallelTest, NoMoreThreadsThanAskedForTakePieces) {
    // Pieces long enough that every helper there is would get some if it were let in.
    for (int limit : {1, 2, 3}) {
        std::mutex lock;
        std::set<std::thread::id> threads;
        ForEachPiece(
            48,
            [&](int) {
                // The sleep comes before the lock, so pieces can overlap instead of queueing
                // behind one another.
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                const std::lock_guard<std::mutex> hold(lock);
                threads.insert(std::this_thread::get_id());
            },
            limit);
        EXPECT_LE(int(threads.size()), std::min(limit, GetParam())) << limit << " threads";
        EXPECT_TRUE(threads.count(std::this_thread::get_id())) << "the caller takes pieces too";
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelTest, ::testing::Values(1, 2, 7));

TEST(PiecesFor, SmallWorkStaysOnOneThreadAndLargeWorkIsShared) {
    SetWorkThreads(8);
    // The threshold is inclusive: work of exactly this size still gets one piece.
    EXPECT_EQ(PiecesFor(DefaultSmallWorkBytes, 1000), 1);
    // Eight threads at four pieces each give 32, well below the cap of 1000 in the second
    // argument.
    EXPECT_EQ(PiecesFor(64 << 20, 1000), 8 * 4);
    EXPECT_EQ(PiecesFor(64 << 20, 1000, 1), 8);
    // Here the cap of 5 wins over 32.
    EXPECT_EQ(PiecesFor(64 << 20, 5), 5);
    EXPECT_EQ(MemoryPiecesFor(64 << 20, 1000), std::min(8, MemoryWorkThreadsCap) * 4);
    // The fourth argument limits the threads, so 3 of the 8 count and the result is 12.
    EXPECT_EQ(PiecesFor(64 << 20, 1000, 4, 3), 3 * 4);
    SetWorkThreads(1);
    // With one thread the result is 1, not 4, as splitting would gain nothing.
    EXPECT_EQ(PiecesFor(64 << 20, 1000), 1);
    EXPECT_EQ(MemoryWorkThreads(), 1);
    SetWorkThreads(0);
    EXPECT_GE(WorkThreads(), 1);
    EXPECT_LE(WorkThreads(), MaxWorkThreads);
}

} // namespace
