/*
 * Tests the editor's preset store through page messages. presetSave writes a record into the
 * presets folder under a cleaned name. presetDelete moves one exact file to the desktop trash.
 * presetLoad opens an import dialog whose callback copies a chosen file into the folder. Each of
 * these, and "ready", is answered with a presetList of the readable files. The fixture replaces
 * the dialog launcher with one that stores callbacks in dialogs, so a test picks a file by calling
 * one; it also points HOME at a private folder that it checks stays empty.
 */
#include "tests/editor/EditorFixture.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace editortest;

namespace
{
juce::var json (const char* text)
{
    return juce::JSON::parse (juce::String::fromUTF8 (text));
}

juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    // Decodes the bytes as UTF-8, so comparisons see the stored text exactly, CR LF line ends
    // included.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    // Creating the parent first lets a test write into nested or not-yet-existing folders, such as
    // a file inside x.pelmora.
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

// A file whose name is any bytes, written without the framework, whose
// strings cannot hold a name that is not UTF-8.
std::string writeRawName (const juce::File& folder, const std::string& name, const std::string& bytes)
{
    // A std::string path carries the name's bytes unchanged, including sequences that are not
    // valid UTF-8.
    const auto path = folder.getFullPathName().toStdString() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream (path, std::ios::binary) << bytes;
    return path;
}

// Every entry of a folder, hidden ones included, by name.
std::vector<juce::String> entriesOf (const juce::File& folder)
{
    std::vector<juce::String> names;

    // Only one level is read, with no recursion. Sorting makes comparisons independent of the
    // order the file system returns entries in.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.push_back (f.getFileName());

    std::sort (names.begin(), names.end());
    return names;
}

juce::File trashFolder()
{
    // The trash lives under XDG_DATA_HOME, which the test main points inside the run's private
    // home. It is shared by every test in the run.
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("Trash");
}

// A file of the folder by its exact name; the framework's getChildFile reads a
// name that begins with "~" as a home folder.
juce::File entry (const juce::File& folder, const juce::String& name)
{
    // A name such as "~x.pelmora" stays a child of the folder here, where getChildFile would
    // resolve it against the home folder.
    return juce::File::createFileWithoutCheckingPath (folder.getFullPathName() + "/" + name);
}

class PresetStoreTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        presetsFolder().createDirectory();
        open();
        // Each presetLoad appends its callback. Tests choose a file through dialogs.back(), or
        // call an older callback to show it is ignored.
        editor->testSeam.launchImportDialog = [this] (std::function<void (const juce::File&)> deliver)
        {
            dialogs.push_back (std::move (deliver));
        };

        // The home folder is one of the test's own, where no preset may ever land (the
        // framework reads a name that begins with "~" as the home folder). Set once the
        // editor is open: opening asks the desktop's settings tool for its theme, which
        // keeps a cache in the home folder.
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home().createDirectory();
        setenv ("HOME", home().getFullPathName().toRawUTF8(), 1);
    }

    void save (const juce::var& name, const juce::var& data)
    {
        // Name and data reach the page handler exactly as given, so non-text names and non-object
        // data are exercised too.
        page ("presetSave", object ({ { "name", name }, { "data", data } }));
    }

    // The preset names of the last "presetList", sorted.
    std::vector<juce::String> listedNames() const
    {
        std::vector<juce::String> names;

        // Throws no error if no list was sent: lastList reports the failure and hands back an
        // empty array to iterate.
        for (const auto& item : *lastList().getArray())
            names.push_back (item["name"].toString());

        std::sort (names.begin(), names.end());
        return names;
    }

    juce::var listed (const juce::String& name) const
    {
        for (const auto& item : *lastList().getArray())
            if (item["name"].toString() == name)
                return item["data"];

        return juce::var::undefined();
    }

    juce::var lastList() const
    {
        // Scanning from the newest message means the list reflects the latest action, not the
        // answer to an earlier one.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->first == "presetList")
                return it->second["items"];

        ADD_FAILURE() << "no presetList";
        // A static empty array lets callers keep iterating after the failure is recorded.
        static const juce::var none (juce::Array<juce::var> {});
        return none;
    }

    // The folder's entries but the store's folder of unfinished writes.
    std::vector<juce::String> presetFiles() const
    {
        auto names = entriesOf (presetsFolder());
        // Only ".saving" is removed; any other entry, hidden or not, counts as a file of the
        // folder here.
        names.erase (std::remove (names.begin(), names.end(), ".saving"), names.end());
        return names;
    }

    std::vector<juce::String> unfinishedWrites() const { return entriesOf (presetsFolder().getChildFile (".saving")); }

    void TearDown() override
    {
        EXPECT_EQ (entriesOf (home()), std::vector<juce::String> {}) << "something landed in the home folder";
        // HOME is restored before the base teardown, so later tests in the run see the run's
        // private home again.
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        EditorTest::TearDown();
    }

    juce::File home() const { return base.getChildFile ("home"); }

    std::vector<std::function<void (const juce::File&)>> dialogs;
    juce::String previousHome;
};

// A small object record, used as save data and as file content in most tests below.
const char* const record = "{\"mix\":0.5,\"mode\":\"pp\"}";
} // namespace

TEST_F (PresetStoreTest, SaveNamesTheFileAfterTheCleanedName)
{
    const auto longName = juce::String::repeatedString ("n", 200);
    // At three UTF-8 bytes per character, even the shortened 128 characters make 384 bytes before
    // the extension, so that save writes nothing.
    const auto longCjk = juce::String::repeatedString (juce::String::fromUTF8 ("\xe6\xbc\xa2"), 200);

    struct Case { juce::String name; const char* file; const char* listedAs; };
    // Names that clean to nothing (spaces only, only removed characters, or empty) write nothing.
    // Separators and marks such as '/', ':' and '#' are removed and the ends trimmed, so " a/b:c "
    // becomes "abc". Dots are kept and ".pelmora" is always appended, so ".." becomes
    // "...pelmora", a file inside the folder and never its parent. "~/x" loses its slash and
    // becomes "~x".
    const Case cases[] = {
        { "   ", nullptr, nullptr },
        { "??", nullptr, nullptr },
        { "", nullptr, nullptr },
        { " a/b:c ", "abc.pelmora", "abc" },
        { "A#1", "A1.pelmora", "A1" },
        { "x.pelmora", "x.pelmora.pelmora", "x.pelmora" },
        { juce::String::fromUTF8 ("\xe6\xbc\xa2\xe5\xad\x97 dub"), "\xe6\xbc\xa2\xe5\xad\x97 dub.pelmora", "\xe6\xbc\xa2\xe5\xad\x97 dub" },
        // Names the framework would take for a home folder: saved in the folder like any other.
        { "~", "~.pelmora", "~" },
        { "~x", "~x.pelmora", "~x" },
        { "~root", "~root.pelmora", "~root" },
        { "~/x", "~x.pelmora", "~x" },
        // Dots and separators stay inside the folder.
        { "..", "...pelmora", ".." },
        { "../../x", "....x.pelmora", "....x" },
        { ".", "..pelmora", "." },
        { longName, nullptr, nullptr }, // shortened to 128 characters, checked below
        { longCjk, nullptr, nullptr },  // 128 characters are 384 bytes: no such file name
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sent.clear();
        const auto before = presetFiles();

        save (c.name, json (record));

        // Every save is answered with the folder as it is, refused or not.
        EXPECT_EQ (sentIds(), std::vector<juce::String> { "presetList" });

        if (c.file != nullptr)
        {
            EXPECT_TRUE (entry (presetsFolder(), juce::String::fromUTF8 (c.file)).existsAsFile());
            EXPECT_TRUE (listed (juce::String::fromUTF8 (c.listedAs)).isObject());
        }
        else if (c.name != longName)
        {
            EXPECT_EQ (presetFiles(), before);
        }
    }

    // 200 characters cut to the first 128, then given the extension.
    EXPECT_TRUE (presetsFolder().getChildFile (longName.substring (0, 128) + ".pelmora").existsAsFile());

    // Nothing landed outside the folder (nor in the home folder: see TearDown).
    EXPECT_EQ (entriesOf (presetsFolder().getParentDirectory()), std::vector<juce::String> { "Presets" });
    // No file starting with "~" appeared in the working directory, so none of the "~" names were
    // resolved outside the folder.
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory().findChildFiles (juce::File::findFiles, false, "~*").size(), 0);
}

TEST_F (PresetStoreTest, SaveStoresObjectsAndArraysOnly)
{
    struct Case { const char* name; juce::var payload; const char* bytes; };
    // Only object or array data is written. Text (even text that holds JSON), a number, a boolean,
    // null, a missing member, and a payload that is not an object are all refused, and each is
    // still answered with a list. The expected bytes show the layout: CR LF line ends, two-space
    // indent, and an empty object as "{\r\n}".
    const Case cases[] = {
        { "text", object ({ { "name", "t" }, { "data", "{}" } }), nullptr },
        { "number", object ({ { "name", "n" }, { "data", 3 } }), nullptr },
        { "switch", object ({ { "name", "b" }, { "data", true } }), nullptr },
        { "null", object ({ { "name", "z" }, { "data", juce::var() } }), nullptr },
        { "missing", object ({ { "name", "m" } }), nullptr },
        { "payload not an object", juce::var ("m"), nullptr },
        { "array", object ({ { "name", "arr" }, { "data", json ("[1,\"a\"]") } }), "[\r\n  1,\r\n  \"a\"\r\n]" },
        { "empty object", object ({ { "name", "e" }, { "data", json ("{}") } }), "{\r\n}" },
        // A file the list would leave out: not written (the list that follows lacks it).
        { "stored past the list's bound", object ({ { "name", "big" }, { "data", object ({ { "note", juce::String::repeatedString ("x", 1 << 20) } }) } }), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sent.clear();
        page ("presetSave", c.payload);
        EXPECT_EQ (sentIds(), std::vector<juce::String> { "presetList" });

        if (c.bytes != nullptr)
            EXPECT_EQ (bytesOf (presetsFolder().getChildFile (c.payload["name"].toString() + ".pelmora")), c.bytes);
    }

    // Only the array and the empty object were written; the oversized record never reached the
    // folder.
    EXPECT_EQ (presetFiles(), (std::vector<juce::String> { "arr.pelmora", "e.pelmora" }));
    EXPECT_TRUE (listed ("arr").isArray());
}

TEST_F (PresetStoreTest, SavedFileHoldsTheRecordInTheStoresLayout)
{
    const auto data = json ("{\"agc\":true,\"mode\":\"pp\",\"note\":\"\xe6\xbc\xa2\xe5\xad\x97 \\\"q\\\" \\\\ end\","
                            "\"time\":0.4,\"fb\":2.0,\"bpm\":120,\"tiny\":1e-7,\"neg\":-0.25,"
                            "\"list\":[1,{\"x\":null}],\"empty\":{}}");
    // The quotes are dropped from the file name but kept, escaped, inside the record.
    save (juce::String::fromUTF8 ("\xe6\xbc\xa2\xe5\xad\x97 \"q\""), data);

    const auto file = presetsFolder().getChildFile (juce::String::fromUTF8 ("\xe6\xbc\xa2\xe5\xad\x97 q.pelmora"));
    ASSERT_TRUE (file.existsAsFile());
    // Members keep the record's order and are not sorted. A whole double keeps ".0" (2.0), a tiny
    // one uses exponent form (1.0e-07), integers stay bare (120), and each nesting level adds two
    // spaces.
    EXPECT_EQ (bytesOf (file), juce::String::fromUTF8 ("{\r\n"
                                                      "  \"agc\": true,\r\n"
                                                      "  \"mode\": \"pp\",\r\n"
                                                      "  \"note\": \"\xe6\xbc\xa2\xe5\xad\x97 \\\"q\\\" \\\\ end\",\r\n"
                                                      "  \"time\": 0.4,\r\n"
                                                      "  \"fb\": 2.0,\r\n"
                                                      "  \"bpm\": 120,\r\n"
                                                      "  \"tiny\": 1.0e-07,\r\n"
                                                      "  \"neg\": -0.25,\r\n"
                                                      "  \"list\": [\r\n"
                                                      "    1,\r\n"
                                                      "    {\r\n"
                                                      "      \"x\": null\r\n"
                                                      "    }\r\n"
                                                      "  ],\r\n"
                                                      "  \"empty\": {\r\n"
                                                      "  }\r\n"
                                                      "}"));

    // Saving the name again replaces the file whole; no second file, no temporary left.
    save (juce::String::fromUTF8 ("\xe6\xbc\xa2\xe5\xad\x97 \"q\""), json ("{\"mix\":1}"));
    EXPECT_EQ (bytesOf (file), "{\r\n  \"mix\": 1\r\n}");
    EXPECT_EQ (presetFiles().size(), 1u);
    // Replacing an existing preset leaves nothing behind in ".saving".
    EXPECT_TRUE (unfinishedWrites().empty());
    EXPECT_EQ (listedNames(), std::vector<juce::String> { juce::String::fromUTF8 ("\xe6\xbc\xa2\xe5\xad\x97 q") });
}

TEST_F (PresetStoreTest, ListHoldsEveryReadablePresetAndSkipsTheRest)
{
    const auto folder = presetsFolder();
    const auto outside = base.getChildFile ("outside.json");
    writeBytes (outside, "{\"o\":1}");

    // Only parsed objects and arrays are listed. Truncated JSON, a number, a text, null and an
    // empty file are skipped.
    writeBytes (folder.getChildFile ("a.pelmora"), record);
    writeBytes (folder.getChildFile ("b.pelmora"), "{\"mix\":");
    writeBytes (folder.getChildFile ("c.pelmora"), "3");
    writeBytes (folder.getChildFile ("s.pelmora"), "\"text\"");
    writeBytes (folder.getChildFile ("n.pelmora"), "null");
    writeBytes (folder.getChildFile ("empty.pelmora"), "");
    // The extension must be exactly lowercase ".pelmora", so "d.txt" and "Upper.PELMORA" are
    // skipped.
    writeBytes (folder.getChildFile ("d.txt"), record);
    writeBytes (folder.getChildFile ("Upper.PELMORA"), record);
    writeBytes (folder.getChildFile ("w.pelmora"), "{\"data\":{\"mix\":0.1}}");
    writeBytes (folder.getChildFile ("arr.pelmora"), "[1,2]");
    // A folder named like a preset is skipped, and its inner file is not reached, because listing
    // does not recurse.
    writeBytes (folder.getChildFile ("x.pelmora").getChildFile ("inner.pelmora"), record);
    writeBytes (folder.getChildFile (".hidden.pelmora"), record);
    writeBytes (folder.getChildFile (".a_temp1f2e3d4c.pelmora"), record); // a name like the framework's temporaries
    writeBytes (folder.getChildFile ("bom8.pelmora"), "\xef\xbb\xbf{\"m\":1}");
    // A UTF-16 little-endian file with its byte-order mark, 16 bytes with embedded zeros, is still
    // read and listed.
    writeBytes (folder.getChildFile ("bom16.pelmora"), std::string ("\xff\xfe{\0\"\0m\0\"\0:\0\x31\0}\0", 16));

    // At the bound and just past it.
    const auto padded = [] (size_t size) { std::string s = "{\"big\":1}"; s.resize (size, ' '); return s; };
    // Padded with spaces to exactly 1 MiB, the file is listed; one byte more, or twice the size,
    // and it is skipped.
    writeBytes (folder.getChildFile ("edge.pelmora"), padded (1u << 20));
    writeBytes (folder.getChildFile ("big.pelmora"), padded ((1u << 20) + 1));
    writeBytes (folder.getChildFile ("huge.pelmora"), padded (2u << 20));

    // Names that could block or never end, and a link to a preset elsewhere.
    ASSERT_EQ (mkfifo (folder.getChildFile ("fifo.pelmora").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (symlink ("/dev/zero", folder.getChildFile ("zero.pelmora").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), folder.getChildFile ("link.pelmora").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("/nonexistent", folder.getChildFile ("dangling.pelmora").getFullPathName().toRawUTF8()), 0);

    page ("ready");
    // Hidden names and names like temporary files are listed like any other.
    EXPECT_EQ (listedNames(), (std::vector<juce::String> { ".a_temp1f2e3d4c", ".hidden", "a", "arr", "bom16", "bom8", "edge", "link", "w" }));
    EXPECT_EQ (juce::JSON::toString (listed ("a"), true), juce::JSON::toString (json (record), true));
    EXPECT_EQ (juce::JSON::toString (listed ("w"), true), "{\"data\": {\"mix\": 0.1}}"); // not unwrapped
    EXPECT_EQ ((int) listed ("bom16")["m"], 1);

    // Nothing in the folder was changed or removed.
    EXPECT_TRUE (folder.getChildFile ("b.pelmora").existsAsFile());
}

TEST_F (PresetStoreTest, EmptyFolderListsNoItems)
{
    // With the folder gone, "ready" creates it again and sends an empty array rather than no items
    // at all.
    presetsFolder().deleteRecursively();
    page ("ready");
    EXPECT_TRUE (presetsFolder().isDirectory());
    ASSERT_TRUE (lastList().isArray());
    EXPECT_EQ (lastList().size(), 0);
}

TEST_F (PresetStoreTest, DeeplyNestedOrInvalidFilesAreSkippedNeverACrash)
{
    // 200000 nested arrays and 100000 nested objects, each unclosed, would exhaust a parser that
    // recurses once per level. Both files are skipped without a crash.
    writeBytes (presetsFolder().getChildFile ("deep.pelmora"), std::string (200000, '['));
    writeBytes (presetsFolder().getChildFile ("deepObject.pelmora"), [] { std::string s; for (int i = 0; i < 100000; ++i) s += "{\"a\":"; return s; }());
    // A file holding only a UTF-8 byte-order mark has no content after the mark and is skipped.
    writeBytes (presetsFolder().getChildFile ("markOnly.pelmora"), "\xef\xbb\xbf");
    writeBytes (presetsFolder().getChildFile ("a.pelmora"), record);

    page ("ready");
    EXPECT_EQ (listedNames(), std::vector<juce::String> { "a" });

    // And on import.
    sent.clear();
    page ("presetLoad");
    // Choosing the deep file on import sends nothing and leaves the store as it was.
    dialogs.back() (presetsFolder().getChildFile ("deep.pelmora"));
    EXPECT_TRUE (sent.empty());
}

TEST_F (PresetStoreTest, DeleteMovesTheFileToTheTrash)
{
    save ("Dub", json (record));
    const auto original = presetsFolder().getChildFile ("Dub.pelmora");
    const auto originalBytes = bytesOf (original);
    // The trash is emptied first, so the checks below see only this delete's entry.
    trashFolder().deleteRecursively();

    sent.clear();
    page ("presetDelete", object ({ { "name", "Dub" } }));

    EXPECT_EQ (sentIds(), std::vector<juce::String> { "presetList" });
    EXPECT_FALSE (original.exists());
    EXPECT_TRUE (listedNames().empty());

    // In the trash, with the information that restores it.
    const auto trashed = trashFolder().getChildFile ("files/Dub.pelmora");
    EXPECT_EQ (bytesOf (trashed), originalBytes);
    const auto info = trashFolder().getChildFile ("info/Dub.pelmora.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]"));
    EXPECT_TRUE (info.contains ("Path=")) << info;
    EXPECT_TRUE (info.contains ("DeletionDate=")) << info;
}

TEST_F (PresetStoreTest, DeleteRemovesNothingElse)
{
    const auto folder = presetsFolder();
    writeBytes (folder.getChildFile ("a#b.pelmora"), record);  // copied in by hand
    writeBytes (folder.getChildFile ("ab.pelmora.keep"), record);
    writeBytes (folder.getChildFile ("x.pelmora").getChildFile ("inner.pelmora"), record);
    writeBytes (juce::File::createFileWithoutCheckingPath (folder.getFullPathName() + "/~.pelmora"), record);
    writeBytes (base.getChildFile ("Documents/outside.pelmora"), record);
    const auto before = presetFiles();

    // Empty or blank names, no name, a text payload, an unknown name, "ab" (whose file is
    // "a#b.pelmora"), a folder, and paths that leave the folder. Each is answered with the list
    // and removes nothing.
    const juce::var payloads[] = {
        object ({ { "name", "" } }),
        object ({ { "name", "  " } }),
        emptyObject(),
        juce::var ("Dub"),
        object ({ { "name", "nope" } }),
        object ({ { "name", "ab" } }),   // neither listed nor saved under this name
        object ({ { "name", "x" } }),    // a folder, not a preset
        object ({ { "name", "~x" } }),
        object ({ { "name", "../outside" } }),
        object ({ { "name", "../../Documents/outside" } }),
    };

    for (const auto& payload : payloads)
    {
        SCOPED_TRACE (juce::JSON::toString (payload, true));
        sent.clear();
        page ("presetDelete", payload);
        EXPECT_EQ (sentIds(), std::vector<juce::String> { "presetList" });
        EXPECT_EQ (presetFiles(), before);
        // "a#b" and "~" are listed under their exact file names; "ab.pelmora.keep" is not listed
        // because its extension differs.
        EXPECT_EQ (listedNames(), (std::vector<juce::String> { "a#b", "~" }));
    }

    EXPECT_TRUE (base.getChildFile ("Documents/outside.pelmora").existsAsFile());
}

TEST_F (PresetStoreTest, DeleteWithoutATrashKeepsTheFile)
{
    save ("Keep", json (record));

    // A trash that cannot be created: a plain file where its folder would be.
    trashFolder().deleteRecursively();
    trashFolder().getParentDirectory().createDirectory();
    trashFolder().replaceWithText ("not a folder");

    page ("presetDelete", object ({ { "name", "Keep" } }));
    EXPECT_TRUE (presetsFolder().getChildFile ("Keep.pelmora").existsAsFile());
    EXPECT_EQ (listedNames(), std::vector<juce::String> { "Keep" });

    // The trash path is shared by the whole run, so the blocking file is removed for later tests.
    trashFolder().deleteFile();
}

TEST_F (PresetStoreTest, ImportCopiesTheChosenPresetIntoTheFolder)
{
    const auto other = base.getChildFile ("elsewhere");
    // Import unwraps a top-level "data" member. The stored file holds only the inner object and
    // takes the chosen file's base name with ".pelmora".
    writeBytes (other.getChildFile ("Foo.json"), "{\"data\":{\"mix\":0.4,\"time\":2.0,\"bpm\":120}}");

    page ("presetLoad");
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_TRUE (sent.empty()); // nothing until the user chooses

    dialogs[0] (other.getChildFile ("Foo.json"));

    EXPECT_EQ (bytesOf (presetsFolder().getChildFile ("Foo.pelmora")),
               "{\r\n  \"mix\": 0.4,\r\n  \"time\": 2.0,\r\n  \"bpm\": 120\r\n}");
    // The list comes first and already holds the new preset; presetLoaded then carries the stored
    // name and the unwrapped data.
    ASSERT_EQ (sentIds(), (std::vector<juce::String> { "presetList", "presetLoaded" }));
    EXPECT_EQ (listedNames(), std::vector<juce::String> { "Foo" });
    EXPECT_EQ (sent[1].second["name"].toString(), "Foo");
    EXPECT_EQ (juce::JSON::toString (sent[1].second["data"], true), "{\"mix\": 0.4, \"time\": 2.0, \"bpm\": 120}");
}

TEST_F (PresetStoreTest, ImportBranches)
{
    const auto folder = presetsFolder();
    const auto other = base.getChildFile ("elsewhere");

    struct Case
    {
        const char* name;
        juce::File chosen;
        std::string content;            // written to `chosen` first unless empty
        std::vector<juce::String> sent; // events, in order
        const char* stored;             // the file in the folder afterwards, or null
    };

    // From the folder itself, the file is loaded and not rewritten. An array is kept whole, and a
    // "data" member holding an array is unwrapped. Null or numeric "data", text that is not JSON,
    // bare text, an empty File (cancel), a folder and a missing file send nothing. "Case.PELMORA"
    // is copied to "Case.pelmora". "Dir.json" meets the folder created as "Dir.pelmora" below, so
    // it is listed but never loaded.
    const Case cases[] = {
        { "from the folder itself: nothing written", folder.getChildFile ("Own.pelmora"), "{\"mix\":1}",
          { "presetList", "presetLoaded" }, "Own.pelmora" },
        { "an array, not unwrapped", other.getChildFile ("Arr.json"), "[{\"data\":1}]", { "presetList", "presetLoaded" }, "Arr.pelmora" },
        { "data holding an array", other.getChildFile ("Wrapped.json"), "{\"data\":[1]}", { "presetList", "presetLoaded" }, "Wrapped.pelmora" },
        { "data null", other.getChildFile ("Null.json"), "{\"data\":null}", {}, nullptr },
        { "data a number", other.getChildFile ("Num.json"), "{\"data\":3}", {}, nullptr },
        { "not JSON", other.getChildFile ("Bad.json"), "mix=1", {}, nullptr },
        { "a bare text", other.getChildFile ("Text.json"), "\"x\"", {}, nullptr },
        { "cancelled", juce::File(), "", {}, nullptr },
        { "a folder", other, "", {}, nullptr },
        { "a missing file", other.getChildFile ("Gone.json"), "", {}, nullptr },
        // Another file in this case-sensitive system: copied, listed, loaded.
        { "Case.PELMORA in the folder", folder.getChildFile ("Case.PELMORA"), "{\"mix\":0.3}",
          { "presetList", "presetLoaded" }, "Case.pelmora" },
        { "a name beginning with ~", entry (other, "~x.json"), "{\"mix\":0.3}", { "presetList", "presetLoaded" }, "~x.pelmora" },
        // A destination that cannot be written: listed, never loaded.
        { "destination is a folder", other.getChildFile ("Dir.json"), "{\"mix\":0.3}", { "presetList" }, nullptr },
        // From the folder itself but past the list's bound: not a preset the store keeps.
        { "from the folder itself, never listed", folder.getChildFile ("Big.pelmora"), "{\"mix\":1}" + std::string (1 << 20, ' '), {}, nullptr },
    };

    // Makes "Dir.pelmora" a folder before the loop, so importing "Dir.json" finds its destination
    // cannot be written.
    folder.getChildFile ("Dir.pelmora").createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An empty content means the chosen file is not written, which gives the cancelled, folder
        // and missing-file cases.
        if (! c.content.empty())
            writeBytes (c.chosen, c.content);

        const auto filesBefore = presetFiles();
        sent.clear();
        page ("presetLoad");
        dialogs.back() (c.chosen);
        EXPECT_EQ (sentIds(), c.sent);

        if (c.stored != nullptr)
        {
            EXPECT_TRUE (entry (folder, c.stored).existsAsFile());
            // presetLoaded names the preset after its stored file without the extension:
            // "Case.pelmora" gives "Case".
            EXPECT_EQ (sent.back().second["name"].toString(), juce::String (c.stored).upToLastOccurrenceOf (".", false, false));
            EXPECT_TRUE (listed (sent.back().second["name"].toString()).isObject());
        }
        else if (c.chosen.getParentDirectory() != folder)
        {
            EXPECT_EQ (presetFiles(), filesBefore);
        }
    }

    // The preset picked in the folder was left as it was, not rewritten.
    EXPECT_EQ (bytesOf (folder.getChildFile ("Own.pelmora")), "{\"mix\":1}");
    EXPECT_TRUE (folder.getChildFile ("Case.PELMORA").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Dir.pelmora").isDirectory());
}

TEST_F (PresetStoreTest, OnlyTheLatestDialogOfALiveEditorImports)
{
    const auto other = base.getChildFile ("elsewhere");
    writeBytes (other.getChildFile ("One.json"), record);
    writeBytes (other.getChildFile ("Two.json"), record);

    page ("presetLoad");
    page ("presetLoad");
    ASSERT_EQ (dialogs.size(), 2u);

    // The first dialog's callback is ignored because a newer dialog has replaced it.
    dialogs[0] (other.getChildFile ("One.json"));
    EXPECT_TRUE (sent.empty());
    EXPECT_FALSE (presetsFolder().getChildFile ("One.pelmora").exists());

    dialogs[1] (other.getChildFile ("Two.json"));
    EXPECT_EQ (sentIds(), (std::vector<juce::String> { "presetList", "presetLoaded" }));

    // A dialog still open when the editor closes imports nothing.
    sent.clear();
    page ("presetLoad");
    // With the editor destroyed, the remaining callback must neither send nor write.
    editor.reset();
    dialogs.back() (other.getChildFile ("One.json"));
    EXPECT_TRUE (sent.empty());
    EXPECT_FALSE (presetsFolder().getChildFile ("One.pelmora").exists());
}

TEST_F (PresetStoreTest, NamesThatAreNotUtf8AreSkippedEverywhere)
{
    const std::string foreign[] = {
        "Gu\xf0r\xfan.pelmora",       // Latin-1
        "a\xf0" "b.pelmora",          // a lead byte before plain ASCII
        "\x80.pelmora",               // a lone continuation byte
        "x\xe2\x82.pelmora",          // cut short before the extension
        "\xc0\xae.pelmora",           // an overlong form
        "\xed\xa0\x80.pelmora",       // a surrogate
        "\xf4\x90\x80\x80.pelmora",   // past U+10FFFF
        "\xff\xfe.pelmora",
        "x.pelmora\xe9",              // not a preset name at all
        ".\xf0",
    };

    // These files are written from raw bytes because the framework's strings cannot hold names
    // that are not UTF-8.
    const auto folder = presetsFolder();
    std::vector<std::string> paths;

    for (const auto& name : foreign)
        paths.push_back (writeRawName (folder, name, record));

    writeBytes (folder.getChildFile ("Valid.pelmora"), record);
    // A name with non-ASCII letters in valid UTF-8 is listed, so only invalid encodings are
    // skipped, not letters outside ASCII.
    writeBytes (folder.getChildFile (juce::String::fromUTF8 ("Gu\xc3\xb0r\xc3\xban.pelmora")), record);
    const std::vector<juce::String> valid { juce::String::fromUTF8 ("Gu\xc3\xb0r\xc3\xban"), "Valid" };

    page ("ready");
    EXPECT_EQ (listedNames(), valid);

    // Every action that lists the folder.
    save ("New", json (record));
    EXPECT_EQ (listedNames(), (std::vector<juce::String> { valid[0], "New", "Valid" }));

    page ("presetDelete", object ({ { "name", "New" } }));
    EXPECT_EQ (listedNames(), valid);

    writeBytes (base.getChildFile ("elsewhere/Imported.json"), record);
    page ("presetLoad");
    dialogs.back() (base.getChildFile ("elsewhere/Imported.json"));
    EXPECT_EQ (listedNames(), (std::vector<juce::String> { valid[0], "Imported", "Valid" }));

    // Never changed or removed.
    for (const auto& path : paths)
        EXPECT_EQ (::access (path.c_str(), F_OK), 0) << path;
}

TEST_F (PresetStoreTest, DeleteTrashesOnlyTheFileOfThePagesExactName)
{
    struct Case { const char* name; std::vector<const char*> files; const char* trashed; };
    // The page's name is matched to exactly name plus ".pelmora", with no cleaning or trimming.
    // "A#1" trashes "A#1.pelmora" and leaves "A1.pelmora", and "x.pelmora" trashes
    // "x.pelmora.pelmora". With no exact match nothing is trashed, however close another name is.
    // "../Presets/A1" leads back to "A1.pelmora" in the same folder, yet still trashes nothing.
    const Case cases[] = {
        // Imported or copied in by hand: the name as it is listed, not as a save would clean it.
        { "A#1", { "A#1.pelmora", "A1.pelmora" }, "A#1.pelmora" },
        { " Dub", { " Dub.pelmora", "Dub.pelmora" }, " Dub.pelmora" },
        { "Dub", { " Dub.pelmora", "Dub.pelmora" }, "Dub.pelmora" },
        { "a@b,c;d^e", { "a@b,c;d^e.pelmora", "abcde.pelmora" }, "a@b,c;d^e.pelmora" },
        { "~", { "~.pelmora" }, "~.pelmora" },
        { "x.pelmora", { "x.pelmora.pelmora", "x.pelmora" }, "x.pelmora.pelmora" },
        { ".", { "..pelmora" }, "..pelmora" },
        { "~x", { "~x.pelmora", "x.pelmora" }, "~x.pelmora" },
        // No file of exactly that name (the page's list is stale: the file went by hand or
        // through another instance): nothing, however alike another file's name.
        { "A#1", { "A1.pelmora" }, nullptr },
        { "a#b", { "ab.pelmora" }, nullptr },
        { " Dub ", { "Dub.pelmora" }, nullptr },
        { "  lead", { "lead.pelmora" }, nullptr },
        // Never past the folder, never a folder.
        { "../Presets/A1", { "A1.pelmora" }, nullptr },
        { "x", { "x.pelmora/inner.pelmora" }, nullptr },
    };

    const auto folder = presetsFolder();
    // entry keeps names beginning with "~" inside the folder.
    const auto at = [&] (const char* name) { return entry (folder, name); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.name + "\"");
        // Each case starts from an empty folder and an empty trash, so earlier cases cannot affect
        // it.
        folder.deleteRecursively();
        trashFolder().deleteRecursively();

        for (const auto* file : c.files)
            writeBytes (at (file), record);

        sent.clear();
        page ("presetDelete", object ({ { "name", c.name } }));
        EXPECT_EQ (sentIds(), std::vector<juce::String> { "presetList" });

        for (const auto* file : c.files)
            EXPECT_EQ (at (file).exists(), c.trashed == nullptr || juce::String (file) != c.trashed) << file;

        const auto trashed = entriesOf (trashFolder().getChildFile ("files"));
        EXPECT_EQ (trashed, c.trashed != nullptr ? std::vector<juce::String> { c.trashed } : std::vector<juce::String> {});
    }
}

TEST_F (PresetStoreTest, EverySavedNameIsListedAndNoUnfinishedWrite)
{
    // Names like the framework's temporary files, and names near the store's own folder.
    const std::vector<juce::String> names { ".a_temp1f2e3d4c", ".bass_temp2", ".pelmora", ".saving", "x_tempff" };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        save (name, json (record));
        EXPECT_TRUE (presetsFolder().getChildFile (name + ".pelmora").existsAsFile());
        EXPECT_TRUE (listed (name).isObject());
    }

    EXPECT_EQ (listedNames(), names);
    EXPECT_TRUE (unfinishedWrites().empty());

    // What an interrupted write leaves is never listed, and hinders no import.
    const auto leftover = presetsFolder().getChildFile (".saving/preset-1f2e3d4c.tmp");
    writeBytes (leftover, record);
    writeBytes (presetsFolder().getChildFile (".saving/y.pelmora"), record);
    page ("ready");
    EXPECT_EQ (listedNames(), names);

    writeBytes (base.getChildFile ("elsewhere/Imp.json"), record);
    page ("presetLoad");
    dialogs.back() (base.getChildFile ("elsewhere/Imp.json"));
    EXPECT_TRUE (listed ("Imp").isObject());

    sent.clear();
    page ("presetLoad");
    // Importing the leftover copies it into the folder as "preset-1f2e3d4c.pelmora", like any
    // chosen file.
    dialogs.back() (leftover);
    EXPECT_EQ (sentIds(), (std::vector<juce::String> { "presetList", "presetLoaded" }));
    EXPECT_TRUE (listed ("preset-1f2e3d4c").isObject());

    page ("presetDelete", object ({ { "name", ".bass_temp2" } }));
    EXPECT_FALSE (presetsFolder().getChildFile (".bass_temp2.pelmora").exists());
    EXPECT_TRUE (listed (".bass_temp2").isUndefined());
}

TEST_F (PresetStoreTest, AnUnusableFolderFailsOnlyTheWriteAndTheListTellsIt)
{
    const auto elsewhere = base.getChildFile ("elsewhere");
    const auto unfinished = presetsFolder().getChildFile (".saving");

    struct Case { std::function<void()> make; juce::File unusable; };
    // A plain file named ".saving", a link from ".saving" to a folder elsewhere, and a plain file
    // where the presets folder belongs. Each makes the save fail while the store keeps answering.
    const Case cases[] = {
        { [&] { writeBytes (unfinished, "mine"); }, unfinished },
        // A link to a folder elsewhere, perhaps on another file system.
        { [&] { elsewhere.createDirectory(); ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(), unfinished.getFullPathName().toRawUTF8()), 0); }, unfinished },
        // A plain file where the presets folder belongs.
        { [&] { presetsFolder().deleteRecursively(); writeBytes (presetsFolder(), "mine"); }, presetsFolder() },
    };

    for (const auto& c : cases)
    {
        presetsFolder().deleteRecursively();
        presetsFolder().createDirectory();
        // The third case removes the fresh folder again to put its plain file there.
        c.make();

        // The page learns it from the list that answers the save: it lacks the preset.
        sent.clear();
        save ("Dub", json (record));
        EXPECT_EQ (sentIds(), std::vector<juce::String> { "presetList" });
        EXPECT_FALSE (presetsFolder().getChildFile ("Dub.pelmora").exists());
        EXPECT_TRUE (listedNames().empty());
        EXPECT_TRUE (entriesOf (elsewhere).empty());
        // The link case is checked with isSymbolicLink, since reading its bytes would follow it to
        // a folder.
        EXPECT_TRUE (c.unusable.isSymbolicLink() || bytesOf (c.unusable) == "mine"); // left as it was
    }

    // The third case leaves a plain file at the presets path, which deleteFile removes.
    presetsFolder().deleteFile();
}

TEST_F (PresetStoreTest, TextIsReadAsTheFrameworkReadsATextFile)
{
    // Writes the byte-order mark, then each code unit in the chosen order. For example 'C'
    // (0x0043) becomes 0x43 0x00 little-endian, or 0x00 0x43 big-endian.
    const auto utf16 = [] (const std::u16string& text, bool bigEndian)
    {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";

        for (const auto c : text)
        {
            const char high = (char) (c >> 8), low = (char) (c & 0xff);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }

        return bytes;
    };

    const auto cafe = juce::String::fromUTF8 ("Caf\xc3\xa9");

    struct Case { const char* name; std::string bytes; juce::String note; };
    // UTF-8 is read as UTF-8, with or without its mark. Bytes that are not valid UTF-8 are read
    // one character per byte, so a stray lead byte becomes a character of its own. UTF-16 is read
    // in either byte order from its mark.
    const Case cases[] = {
        { "utf8", "{\"note\": \"Caf\xc3\xa9\", \"mix\": 0.5}", cafe },
        { "utf8Mark", "\xef\xbb\xbf{\"note\": \"Caf\xc3\xa9\"}", cafe },
        { "latin1", "{\"note\": \"Caf\xe9\", \"mix\": 0.5}", cafe },
        { "latin1AfterMark", "\xef\xbb\xbf{\"note\": \"Caf\xe9\"}", cafe },
        { "windows1252", "{\"note\": \"\x80 \x93q\x94 \x9c\"}", juce::String::fromUTF8 ("\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d \xc5\x93") },
        { "brokenUtf8", "{\"note\": \"\xc3\x28\"}", juce::String::fromUTF8 ("\xc3\x83(") },
        { "utf16", utf16 (u"{\"note\": \"Caf\u00e9\"}", false), cafe },
        { "utf16BigEndian", utf16 (u"{\"note\": \"Caf\u00e9\"}", true), cafe },
    };

    for (const auto& c : cases)
        writeBytes (presetsFolder().getChildFile (juce::String (c.name) + ".pelmora"), c.bytes);

    page ("ready");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (listed (c.name)["note"].toString(), c.note);

        // Imported from elsewhere: stored in the store's layout, as UTF-8.
        const auto chosen = base.getChildFile (juce::String ("elsewhere/") + c.name + ".json");
        writeBytes (chosen, c.bytes);
        sent.clear();
        page ("presetLoad");
        dialogs.back() (chosen);
        ASSERT_EQ (sentIds(), (std::vector<juce::String> { "presetList", "presetLoaded" }));
        EXPECT_EQ (sent[1].second["data"]["note"].toString(), c.note);
        // The stored copy starts with the note as its first member, now in UTF-8 whatever the
        // source encoding was.
        EXPECT_TRUE (bytesOf (presetsFolder().getChildFile (juce::String (c.name) + ".pelmora")).startsWith ("{\r\n  \"note\": \"" + c.note + "\""));
        EXPECT_EQ (listed (c.name)["note"].toString(), c.note);
    }
}

TEST_F (PresetStoreTest, ImportStoresOnlyWhatTheListShows)
{
    // A wrapper with much besides its small record, and files padded at the end.
    const auto wrapper = [] (size_t size)
    {
        std::string s = "{\"data\": {\"mix\": 0.5}, \"pad\": \"";
        s.append (size - s.size() - 2, 'x');
        return s + "\"}";
    };
    // A file of exactly size bytes, the record followed by spaces, for probing the 4 MiB read
    // bound.
    const auto padded = [] (size_t size) { std::string s = "{\"data\": {\"mix\": 0.5}}"; s.resize (size, ' '); return s; };
    const std::string small = "{\r\n  \"mix\": 0.5\r\n}";

    // A record of one text, written compactly: its stored form (two-space indent, CR LF)
    // takes 18 bytes besides the text, 7 more than this file.
    const auto text = [] (size_t length) { return std::string (length, 'x'); };
    const auto compact = [] (const std::string& t) { return "{\"note\":\"" + t + "\"}"; };
    const auto stored = [] (const std::string& t) { return "{\r\n  \"note\": \"" + t + "\"\r\n}"; };
    // 18 layout bytes plus (1 MiB − 18) characters make exactly 1 MiB, checked after the loop. One
    // character more gives 1 MiB + 1 bytes, past the list's bound, so that import writes nothing.
    const auto atTheBound = text ((1u << 20) - 18);
    const auto pastTheBound = text ((1u << 20) - 17);

    // Small as a file, gigabytes in the store's layout: ones 250 levels deep, one line each.
    const auto deep = std::string (250, '[') + "1" + [] { std::string s; for (int i = 0; i < 1000000; ++i) s += ",1"; return s; }()
                      + std::string (250, ']');

    struct Case { const char* name; std::string bytes; std::string stored; }; // stored empty: nothing written, nothing sent
    const Case cases[] = {
        { "Wrapper", wrapper (3u << 20), small },
        { "AtTheReadBound", padded (4u << 20), small },
        { "PastTheReadBound", padded ((4u << 20) + 1), {} },
        { "StoredAtTheListsBound", compact (atTheBound), stored (atTheBound) },
        { "StoredPastTheListsBound", compact (pastTheBound), {} },
        { "StoredInGigabytes", deep, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto chosen = base.getChildFile (juce::String ("elsewhere/") + c.name + ".json");
        writeBytes (chosen, c.bytes);

        sent.clear();
        page ("presetLoad");
        dialogs.back() (chosen);
        const auto file = presetsFolder().getChildFile (juce::String (c.name) + ".pelmora");

        if (! c.stored.empty())
        {
            ASSERT_EQ (sentIds(), (std::vector<juce::String> { "presetList", "presetLoaded" }));
            EXPECT_TRUE (bytesOf (file) == juce::String::fromUTF8 (c.stored.data(), (int) c.stored.size()));
            EXPECT_TRUE (listed (c.name).isObject());
        }
        else
        {
            EXPECT_TRUE (sent.empty());
            EXPECT_FALSE (file.exists());
        }

        // The chosen file is removed, so a large source does not stay around for the next case.
        chosen.deleteFile();
    }

    EXPECT_EQ (presetsFolder().getChildFile ("StoredAtTheListsBound.pelmora").getSize(), 1 << 20);
    EXPECT_TRUE (unfinishedWrites().empty());

    // The list keeps its own bound.
    writeBytes (presetsFolder().getChildFile ("Wrapper.pelmora"), wrapper (3u << 20));
    page ("ready");
    EXPECT_EQ (listedNames(), (std::vector<juce::String> { "AtTheReadBound", "StoredAtTheListsBound" }));
}

TEST_F (PresetStoreTest, OldLeftoversOfUnfinishedWritesAreRemovedFreshOnesStay)
{
    const auto unfinished = presetsFolder().getChildFile (".saving");
    const auto outside = base.getChildFile ("outside.tmp");
    writeBytes (outside, record);

    struct Case { const char* name; int minutesOld; bool removed; };
    // Only the regular files named "preset-….tmp" at 15 minutes and one day old are removed. Those
    // at 0 and 5 minutes, and the future one, stay, so the age limit lies between 5 and 15
    // minutes. Other names, the link and the folder stay whatever their age.
    const Case cases[] = {
        { "preset-1f2e3d4c.tmp", 60 * 24, true },
        { "preset-0a.tmp", 15, true },
        { "preset-5b6c.tmp", 0, false }, // perhaps a write under way in another instance
        { "preset-77.tmp", 5, false },
        { "preset-future.tmp", -60, false },
        { "notes.txt", 60, false },      // not the store's own
        { "y.pelmora", 60, false },
        { "preset-link.tmp", 60, false }, // a link, to a file outside
        { "preset-dir.tmp", 60, false },  // a folder
    };

    for (const auto& c : cases)
    {
        const auto file = unfinished.getChildFile (c.name);

        if (juce::String (c.name) == "preset-link.tmp")
            ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
        else if (juce::String (c.name) == "preset-dir.tmp")
            file.createDirectory();
        else
            writeBytes (file, record);
    }

    // Dated through the link: its target looks as old as the leftovers.
    for (const auto& c : cases)
        unfinished.getChildFile (c.name).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (c.minutesOld));

    // At the next list, as after every save, delete and import.
    page ("ready");

    for (const auto& c : cases)
        EXPECT_NE (unfinished.getChildFile (c.name).exists() || unfinished.getChildFile (c.name).isSymbolicLink(), c.removed) << c.name;

    // Leaving the link in place also leaves the outside file it points to unchanged.
    EXPECT_EQ (bytesOf (outside), record);
    EXPECT_EQ (listedNames(), std::vector<juce::String> {});

    // A save works beside what stays, and leaves nothing of its own.
    const auto before = unfinishedWrites();
    save ("Dub", json (record));
    EXPECT_EQ (listedNames(), std::vector<juce::String> { "Dub" });
    // A save alongside the leftovers that stay neither adds nor removes anything in ".saving".
    EXPECT_EQ (unfinishedWrites(), before);
}

TEST_F (PresetStoreTest, EmptyObjectsAndArraysAreLaidOutAsTheFrameworkWritesThem)
{
    struct Case { const char* json; const char* bytes; };
    // An empty object is split over two lines, "{\r\n}", while an empty array stays "[]". Both
    // match the framework's own writer, compared below.
    const Case cases[] = {
        { "{}", "{\r\n}" },
        { "[]", "[]" },
        { "{\"a\":{}}", "{\r\n  \"a\": {\r\n  }\r\n}" },
        { "{\"a\":[]}", "{\r\n  \"a\": []\r\n}" },
        { "[{}]", "[\r\n  {\r\n  }\r\n]" },
        { "[[]]", "[\r\n  []\r\n]" },
        { "{\"a\":{\"b\":{}},\"c\":[[],{}]}",
          "{\r\n  \"a\": {\r\n    \"b\": {\r\n    }\r\n  },\r\n  \"c\": [\r\n    [],\r\n    {\r\n    }\r\n  ]\r\n}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        // The same name "e" is saved each time, so each case replaces the previous file.
        save ("e", json (c.json));
        EXPECT_EQ (bytesOf (presetsFolder().getChildFile ("e.pelmora")), c.bytes);
        EXPECT_EQ (juce::JSON::toString (json (c.json)), c.bytes); // the framework's own writer
        EXPECT_EQ (juce::JSON::toString (listed ("e"), true), juce::JSON::toString (json (c.json), true));
    }
}
