#include "webview/HelperRestartBudget.h"

#include <algorithm>
#include <cmath>

namespace pelmora
{

double HelperRestartBudget::delayAfterDeathAt (double now)
{
    inHand = std::min ((double) restarts, inHand + std::max (0.0, now - updatedAt) / secondsPerRestartEarned);

    // Restarts spent and not yet earned back, a part of one counting as a whole.
    const auto spent = std::min ((double) maxDoublings, std::ceil ((double) restarts - inHand - 1.0e-9));
    auto delay = firstDelaySeconds * std::pow (2.0, std::max (0.0, spent));

    if (inHand < 1.0)
        delay = std::max (delay, (1.0 - inHand) * secondsPerRestartEarned);

    // Spent when the new helper starts; what is earned while waiting counts.
    inHand = std::min ((double) restarts, inHand + delay / secondsPerRestartEarned) - 1.0;
    updatedAt = now + delay;
    return delay;
}

} // namespace pelmora
