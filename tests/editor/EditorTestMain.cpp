#include "tests/JuceTestEnvironment.h"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // A private home for the run, set before anything reads it (GLib keeps the
    // first value it sees): the desktop trash that deleted presets go to lives
    // there, and nothing a test does can reach the real user's folders.
    char home[] = "/tmp/pelmora-editor-tests-XXXXXX";

    if (mkdtemp (home) == nullptr)
        return 1;

    setenv ("HOME", home, 1);
    setenv ("XDG_DATA_HOME", (std::string (home) + "/.local/share").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);

    // Read once here, so that GLib's trash keeps this home when a test points
    // HOME elsewhere for a while (the framework reads HOME at every use).
    g_get_home_dir();

    ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment());
    const auto result = RUN_ALL_TESTS();

    juce::File (home).deleteRecursively();
    return result;
}
