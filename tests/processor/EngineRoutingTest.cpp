#include "EngineFixture.h"

// Where the echoes go: line feeding (ping-pong and normal), width and pan, mix, Kill dry, bypass.

namespace
{
constexpr size_t echo = 11025; // 250 ms at 44.1 kHz

Stereo leftImpulse (size_t length, float height = 0.5f)
{
    Stereo s (length);
    s.left[0] = height;
    return s;
}
} // namespace

TEST (EngineRouting, PingPongAlternatesSidesWithInputOnOneSide)
{
    Engine engine;
    engine.clean();
    engine.set ("pingpong", 1.0f);
    engine.set ("fb", 0.5f);
    auto s = leftImpulse (4 * echo + 1000);
    engine.run (s);

    // Echo k leaves the left line for odd k, the right line for even k.
    for (size_t k = 1; k <= 4; ++k)
    {
        SCOPED_TRACE (k);
        const auto& loud = k % 2 == 1 ? s.left : s.right;
        const auto& quiet = k % 2 == 1 ? s.right : s.left;
        const float peak = peakOf (loud, k * echo, (k + 1) * echo);
        EXPECT_GT (peak, 0.01f);
        EXPECT_LT (peakOf (quiet, k * echo, (k + 1) * echo), peak * 1e-5f); // at most a filter's dying tail
    }

    // The first echo carries the mono sum: half of what normal mode gives the left side.
    Engine normal;
    normal.clean();
    auto n = leftImpulse (echo + 200);
    normal.run (n);
    for (size_t j = echo; j < echo + 200; ++j)
        EXPECT_EQ (s.left[j], 0.5f * n.left[j]) << j;
}

TEST (EngineRouting, NormalModeKeepsEachSideOnItsOwnLine)
{
    Engine engine;
    engine.clean();
    engine.set ("fb", 0.6f);
    auto s = leftImpulse (3 * echo + 1000);
    engine.run (s);

    EXPECT_EQ (peakOf (s.right), 0.0f);
    EXPECT_GT (peakOf (s.left, echo, 2 * echo), 0.1f);
    EXPECT_GT (peakOf (s.left, 2 * echo, 3 * echo), 0.04f); // the fed-back second echo
}

TEST (EngineRouting, WidthAndPanSpreadTheWetSignal)
{
    Engine reference;
    reference.clean();
    auto r = leftImpulse (echo + 300);
    reference.run (r);

    struct Case
    {
        float width, pan, toLeft, toRight;
    };
    const Case cases[] = {
        { 1.0f, 0.0f, 1.0f, 0.0f },   { 0.0f, 0.0f, 0.5f, 0.5f },  { 0.5f, 0.0f, 0.75f, 0.25f },
        { 0.0f, -1.0f, 0.5f, 0.0f },  { 0.0f, 1.0f, 0.0f, 0.5f },  { 0.0f, 0.5f, 0.25f, 0.5f },
        { 1.0f, -0.5f, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "width " << c.width << " pan " << c.pan);
        Engine engine;
        engine.clean();
        engine.set ("width", c.width);
        engine.set ("pan", c.pan);
        auto s = leftImpulse (echo + 300);
        engine.run (s);
        for (size_t j = echo; j < echo + 300; ++j)
        {
            EXPECT_NEAR (s.left[j], c.toLeft * r.left[j], 1e-7f) << j;
            EXPECT_NEAR (s.right[j], c.toRight * r.left[j], 1e-7f) << j;
        }
    }
}

TEST (EngineRouting, MixIsAnEqualPowerLawAndKillDryRemovesTheDry)
{
    Engine reference; // full wet
    reference.clean();
    reference.set ("dryKill", 0.0f);
    reference.silence (4096);
    auto r = leftImpulse (echo + 100);
    reference.run (r);

    for (float mix : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        for (bool kill : { false, true })
        {
            SCOPED_TRACE (::testing::Message() << "mix " << mix << " kill " << kill);
            Engine engine;
            engine.clean();
            engine.set ("mix", mix);
            engine.set ("dryKill", kill ? 1.0f : 0.0f);
            engine.silence (4096); // the first glides of dry and wet are over
            auto s = leftImpulse (echo + 100);
            engine.run (s);

            const float dry = kill ? 0.0f : std::cos (mix * 1.5707964f);
            const float wet = std::sin (mix * 1.5707964f);
            EXPECT_FLOAT_EQ (s.left[0], dry * 0.5f);
            for (size_t j = echo; j < echo + 100; ++j)
                EXPECT_NEAR (s.left[j], wet * r.left[j], 1e-6f) << j;
        }
}

TEST (EngineRouting, BypassPassesTheDryAndKeepsTheEchoesCirculating)
{
    Engine plain, bypassed;
    for (auto* e : { &plain, &bypassed })
    {
        e->clean();
        e->set ("mix", 0.5f);
        e->set ("dryKill", 0.0f);
        e->set ("fb", 0.5f);
        e->silence (4096);
    }
    bypassed.set ("bypass", 1.0f);
    bypassed.silence (4096); // dry up to 1, wet down to 0

    const size_t release = echo + 1000;
    auto first = leftImpulse (release);
    auto firstB = leftImpulse (release);
    plain.run (first);
    bypassed.run (firstB);

    EXPECT_EQ (firstB.left[0], 0.5f); // the dry input through the limiter
    EXPECT_EQ (peakOf (firstB.left, 1, release), 0.0f);
    EXPECT_EQ (peakOf (firstB.right), 0.0f);
    EXPECT_GT (peakOf (first.left, echo, release), 0.05f);

    // Bypass off again: the second echo comes back exactly as if it had never been on.
    bypassed.set ("bypass", 0.0f);
    Stereo rest (3 * echo - release), restB (3 * echo - release);
    plain.run (rest);
    bypassed.run (restB);
    const size_t second = 2 * echo - release;
    EXPECT_GT (peakOf (rest.left, second, second + 500), 0.02f);
    for (size_t j = second; j < second + 500; ++j)
        EXPECT_EQ (restB.left[j], rest.left[j]) << j;
}
