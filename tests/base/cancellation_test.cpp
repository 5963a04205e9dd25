/*
 * Tests that a CancellationToken and its copies share one cancelled state, that each handler runs
 * exactly once whether it is installed before or after the cancel, that a removed handler never
 * runs, and that two threads cancelling at once still run a handler once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/cancellation.h"

namespace zorvik {
namespace {

TEST(CancellationToken, HandlersRunOnceWhetherInstalledBeforeOrAfterTheCancel) {
    CancellationToken token;
    const CancellationToken copy = token;  // copies share one flag
    int early = 0, late = 0, removed = 0;
    token.onCancel([&] { ++early; });
    const auto id = token.onCancel([&] { ++removed; });
    token.removeHandler(id);
    EXPECT_FALSE(copy.isCancelled());
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    // Installed on an already cancelled token, the handler runs inside onCancel, so late is 1
    // before the checks below.
    token.onCancel([&] { ++late; });  // runs at once
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
    EXPECT_EQ(removed, 0);
}

TEST(CancellationToken, AHandlerMayUseItsOwnTokenAndCancelsRaceSafely) {
    for (int round = 0; round < 50; ++round) {
        CancellationToken token;
        std::atomic<int> runs{0};
        token.onCancel([&] {
            // The handler queries its own token during the cancel and must already see it
            // cancelled, without the call blocking.
            EXPECT_TRUE(token.isCancelled());
            ++runs;
        });
        std::thread a([&] { token.cancel(); });
        std::thread b([&] { token.cancel(); });
        a.join();
        b.join();
        EXPECT_EQ(runs.load(), 1);
    }
}

}  // namespace
}  // namespace zorvik
