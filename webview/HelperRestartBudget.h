#pragma once

namespace pelmora
{

/*  When to start a new web view helper after one died.

    A budget of restarts that refills over time, and a back-off that doubles as
    the budget runs down, so that a helper that dies at once, again and again,
    can never keep the machine busy: it is started again a few times within
    seconds and then about once a minute, while a helper that dies now and then
    is replaced at once. (A small policy of our own: nothing in the framework or
    GLib counts restarts.)

    The numbers: a budget of 5 restarts; each restart spends one, and one is
    earned back for every 60 s (never more than 5 in hand). The wait before a
    restart is 0.5 s with a full budget and doubles with every restart spent
    (1, 2, 4, then 8 s at most); with less than one restart in hand it lasts
    until one is earned. A helper dying at once is thus started again after
    0.5, 1, 2, 4 and 8 s, and from then on once a minute.
*/
class HelperRestartBudget
{
public:
    static constexpr int restarts = 5;
    static constexpr double secondsPerRestartEarned = 60.0;
    static constexpr double firstDelaySeconds = 0.5;
    static constexpr int maxDoublings = 4;

    // A helper died at this moment (seconds on a monotonic clock): returns how many
    // seconds to wait before starting the next one, and spends that restart.
    double delayAfterDeathAt (double nowSeconds);

private:
    double inHand = restarts;
    double updatedAt = 0.0;
};

} // namespace pelmora
