/*
 * Checks the delays the helper's restart budget returns after each death. Each story replays
 * lifetimes on a made-up clock against a fresh budget and compares every returned delay with the
 * expected one.
 */
#include "webview/HelperRestartBudget.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Death
{
    double livedSeconds;  // how long the helper ran after it was started (or, first, after 0 s)
    double expectedDelay; // the wait before the next one starts
};

struct Story
{
    const char* what;
    std::vector<Death> deaths;
};
} // namespace

TEST (HelperRestartBudget, FiveQuickRestartsThenOneAMinuteAndTheBudgetComesBackWithTime)
{
    // In the first story the deaths fall at 100, 100.5, 101.5, 103.5, 107.5 and 115.5. The 45 s
    // wait then puts the sixth start at 160.5, a minute after the first start at 100.5.
    const Story stories[] = {
        { "a helper that dies at once: 0.5 s doubling to 8 s, then once a minute after the first death",
          { { 0, 0.5 }, { 0, 1 }, { 0, 2 }, { 0, 4 }, { 0, 8 }, { 0, 45 }, { 0, 60 }, { 0, 60 } } },
        { "one that dies now and then is replaced at once every time",
          { { 0, 0.5 }, { 600, 0.5 }, { 300, 0.5 }, { 3600, 0.5 } } },
        { "quiet time earns restarts back, one a minute",
          { { 0, 0.5 }, { 0, 1 }, { 0, 2 }, { 0, 4 }, { 0, 8 }, { 120, 4 }, { 0, 8 }, { 0, 33 } } },
        { "a full budget again after five quiet minutes",
          { { 0, 0.5 }, { 0, 1 }, { 0, 2 }, { 0, 4 }, { 0, 8 }, { 300, 0.5 }, { 0, 1 } } },
    };

    for (const auto& story : stories)
    {
        SCOPED_TRACE (story.what);
        pelmora::HelperRestartBudget budget;
        double now = 100.0; // any point on a monotonic clock

        for (size_t i = 0; i < story.deaths.size(); ++i)
        {
            SCOPED_TRACE (i);
            now += story.deaths[i].livedSeconds;
            const auto delay = budget.delayAfterDeathAt (now);
            EXPECT_NEAR (delay, story.deaths[i].expectedDelay, 1.0e-6);
            // The next lifetime counts from the restart, so the delay is added before the next
            // death.
            now += delay;
        }
    }
}
