// Long randomized sessions with the real main window (see RandomSession.h). Each session
// starts from fresh windows and its own seed, so that a failure replays from its seed alone:
//   PICTAVO_RANDOM_SEED     the first session's seed (default 1); the next ones count up
//   PICTAVO_RANDOM_SESSIONS how many sessions at most (default: as many as the time allows)
//   PICTAVO_RANDOM_SECONDS  the time for all sessions (default 45; 1800 for the long run)
//   PICTAVO_RANDOM_STEPS    steps in each session (default 400)

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include <chrono>
#include <cstdio>

#include "Application.h"
#include "gui/random/RandomSession.h"
#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"

namespace {

long long Setting(const char* name, long long fallback) {
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const long long n = v.toLongLong(&ok);
    return ok ? n : fallback;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(RandomSession, EditingRecordStaysSound) {
    const auto firstSeed = std::uint64_t(Setting("PICTAVO_RANDOM_SEED", 1));
    const long long sessions = Setting("PICTAVO_RANDOM_SESSIONS", 1LL << 40);
    const double seconds = double(Setting("PICTAVO_RANDOM_SECONDS", 45));
    const int steps = int(Setting("PICTAVO_RANDOM_STEPS", 400));
    const double deadline = Now() + seconds;
    SetErrorReporter([](const QString& m) { RandomSessionErrors() << m; });
    long long done = 0, totalSteps = 0;
    RandomSessionResult sum;
    for (; done < sessions && Now() < deadline; ++done) {
        const std::uint64_t seed = firstSeed + std::uint64_t(done);
        RandomSessionErrors().clear();
        CreateForms();
        Form1->show();
        QApplication::processEvents();
        RandomSessionResult r;
        {
            RandomSession session(seed);
            r = session.Run(steps, deadline);
        }
        DestroyForms();
        totalSteps += r.steps;
        sum.commits += r.commits;
        sum.refusals += r.refusals;
        sum.savesChecked += r.savesChecked;
        sum.answers += r.answers;
        if (r.failed) {
            ADD_FAILURE() << r.failure;
            break;
        }
    }
    SetErrorReporter(nullptr);
    std::printf("random sessions: %lld (seeds %llu to %llu), %lld steps in %.0f s: %d committed "
                "edits, %d refused commands, %d saved files read back, %d modal windows "
                "answered\n",
                done, (unsigned long long)firstSeed, (unsigned long long)(firstSeed + done - 1),
                totalSteps, seconds - (deadline - Now()), sum.commits, sum.refusals,
                sum.savesChecked, sum.answers);
}

} // namespace
