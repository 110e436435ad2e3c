#include "editor/PelmoraAudioProcessorEditor.h"

#include "editor/DialogProcesses.h"
#include "editor/FolderNames.h"
#include "editor/MoveToTrash.h"
#include "editor/PageProtocol.h"
#include "editor/SmallFileReader.h"
#include "webview/JsonWriter.h"
#include "webview/UntrustedJson.h"

#include <optional>
#include <utility>

namespace
{
namespace Preset = PageProtocol::Preset;

const char* const presetExtension = ".pelmora";

// Where the store writes a preset before it takes its place: a hidden folder
// inside the presets folder, which the list never enters, so that a write
// that never finished leaves nothing that looks like a preset, and a rename
// from there (same file system) replaces the preset whole.
const char* const unfinishedWritesFolder = ".saving";

// A preset record is a few hundred bytes: the list, which reads every file in
// the folder each time, skips anything larger than this bound. The store
// therefore writes nothing larger, so that every preset it keeps is listed.
constexpr size_t maxListedFileBytes = 1 << 20;

// A file chosen for import may wrap a small record in much else, or hold it in
// a looser layout or encoding than the store writes. No file size tells
// whether what is left after reading fits the list, so this cut is set with
// room: four times the list's bound takes any listed preset re-saved as UTF-16
// or laid out more loosely, and a wrapper of some MiB besides. It also bounds
// the message thread's work: the costliest 4 MiB to parse (an array of small
// numbers, a value every two bytes) take about 0.2 s, where 64 MiB took
// seconds and a GiB of memory. Larger files are refused before any reading.
constexpr size_t maxImportedFileBytes = 4 << 20;

// Two-space indent, CR LF, numbers with up to 15 decimals, text as raw UTF-8.
pelmora::JsonFormat presetFileFormat()
{
    pelmora::JsonFormat format;
    format.layout = pelmora::JsonFormat::Layout::multiLine;
    format.numbers = pelmora::JsonFormat::Numbers::decimalPlaces;
    format.maxDecimalPlaces = 15;
    format.indentSize = 2;
    format.newLine = "\r\n";
    format.escapeLineSeparators = false;
    return format;
}

// What the store keeps: a JSON object or array, never a bare value.
bool isPresetValue (const juce::var& value)
{
    return value.getDynamicObject() != nullptr || value.isArray();
}

// The value as its file holds it; none when that file would be larger than
// the list reads (the writer stops soon after the bound, however large the
// whole text would be).
std::optional<std::string> storedForm (const juce::var& value)
{
    auto format = presetFileFormat();
    format.stopAfterBytes = maxListedFileBytes;
    auto text = pelmora::JsonWriter::toUtf8 (value, format);

    if (text.size() > maxListedFileBytes)
        return std::nullopt;

    return text;
}

// The text as the framework reads a text file (UTF-16 with its byte-order
// mark, UTF-8 with or without one, anything else as Windows-1252), parsed by
// the reader that no nesting can exhaust.
juce::var readPresetFile (const juce::File& file, size_t maxBytes)
{
    auto bytes = pelmora::readSmallRegularFile (file, maxBytes);

    if (! bytes.has_value())
        return {};

    // The framework's decoding looks at the byte after the text when nothing
    // follows a UTF-8 byte-order mark: a zero byte there ends the text.
    const auto size = bytes->getSize();
    bytes->ensureSize (size + 1, true);
    return pelmora::parseUntrustedJson (juce::String::createStringFromData (bytes->getData(), (int) size));
}

// The entry of that exact name in the folder, built by path: the framework
// reads a name that begins with "~" as a home folder. The name is one that
// the folder's listing gave, or one checked by presetFileNamed.
juce::File entryNamed (const juce::File& folder, const juce::String& fileName)
{
    return juce::File::createFileWithoutCheckingPath (folder.getFullPathName() + "/" + fileName);
}

// The file of exactly that preset name in the folder: the name followed by the
// extension, whatever it begins with. None for an empty name or one holding a
// separator, which would lead elsewhere; with the extension appended, the file
// name is never "." or "..".
std::optional<juce::File> presetFileNamed (const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('/'))
        return std::nullopt;

    return entryNamed (folder, name + presetExtension);
}

// The file that a save of the page's name writes: the name cleaned as a file
// name and trimmed; none when nothing is left.
std::optional<juce::File> presetFileForPageName (const juce::File& folder, const juce::var& payload)
{
    return presetFileNamed (folder, juce::File::createLegalFileName (payload.getProperty (Preset::name, {}).toString()).trim());
}

// What a write leaves in the folder of unfinished writes when it never ends
// (the application killed, a power cut): a file named as writePresetFile
// names its temporaries.
bool isUnfinishedWriteName (const juce::String& name)
{
    return name.startsWith ("preset-") && name.endsWith (".tmp");
}

// A write takes milliseconds from the temporary's creation to its rename, and
// every piece written renews its modification time: a temporary untouched
// for this long belongs to a write that will never end, not to one that an
// instance (this or another, on the same folder) is making now. Should that
// instance only have been stopped for as long, its rename then fails and its
// page says that the save failed: no preset is lost or damaged either way.
const auto unfinishedWriteLifetime = juce::RelativeTime::minutes (10);

// Removes the store's own leftovers from the folder of unfinished writes;
// anything else there, and anything newer, stays.
void removeLeftoverWrites (const juce::File& folder)
{
    const auto unfinished = entryNamed (folder, unfinishedWritesFolder);

    if (unfinished.isSymbolicLink() || ! unfinished.isDirectory())
        return;

    const auto now = juce::Time::getCurrentTime();

    for (const auto& name : pelmora::readFolderNames (unfinished))
    {
        const auto file = entryNamed (unfinished, name);

        if (isUnfinishedWriteName (name) && ! file.isSymbolicLink() && file.existsAsFile()
            && now - file.getLastModificationTime() > unfinishedWriteLifetime)
            file.deleteFile();
    }
}

// Replaces the file whole with the text: a temporary file in the folder of
// unfinished writes, written and flushed, then moved over it. True when the
// new content is in place.
bool writePresetFile (const juce::File& file, const std::string& text)
{
    // Not over a folder or anything else that is not a plain file.
    if (file.exists() && ! file.existsAsFile())
        return false;

    // Our own folder, not one that a link leads elsewhere (perhaps onto
    // another file system, where no rename replaces a file whole).
    const auto unfinished = file.getParentDirectory().getChildFile (unfinishedWritesFolder);

    if (! unfinished.createDirectory().wasOk() || unfinished.isSymbolicLink())
        return false;

    const auto randomPart = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    juce::TemporaryFile temporary (file, unfinished.getNonexistentChildFile ("preset-" + randomPart, ".tmp", false));

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (text.data(), text.size()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::var makePreset (const juce::String& name, const juce::var& data)
{
    auto* preset = new juce::DynamicObject();
    preset->setProperty (Preset::name, name);
    preset->setProperty (Preset::data, data);
    return juce::var (preset);
}
} // namespace

juce::File PelmoraAudioProcessorEditor::getPresetsFolder()
{
    const auto base = TestSeam::documentsFolder != juce::File()
                          ? TestSeam::documentsFolder
                          : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    const auto folder = base.getChildFile ("Pelmora Delay").getChildFile ("Presets");
    folder.createDirectory();
    return folder;
}

void PelmoraAudioProcessorEditor::savePreset (const juce::var& payload)
{
    const auto folder = getPresetsFolder();
    const auto file = presetFileForPageName (folder, payload);
    const auto data = payload.getProperty (Preset::data, {});

    // Nothing that the list would leave out.
    if (file.has_value() && isPresetValue (data))
        if (const auto text = storedForm (data))
            writePresetFile (*file, *text);

    // Answered even when refused, so that the page's list always shows the
    // folder as it is: a preset it lacks was not saved.
    sendPresetList();
}

void PelmoraAudioProcessorEditor::deletePreset (const juce::var& payload)
{
    // Only the file that the page's list showed under that name. When it has
    // gone (removed by hand, or by another instance on the same folder), the
    // page's list was stale: no other file stands in for it, however alike
    // their names; the list that follows shows the folder as it is.
    const auto folder = getPresetsFolder();
    const auto file = presetFileNamed (folder, payload.getProperty (Preset::name, {}).toString());

    // Into the trash, never deleted outright: when the trash refuses, the file stays and stays listed.
    if (file.has_value() && file->existsAsFile())
        pelmora::moveFileToTrash (*file);

    sendPresetList();
}

void PelmoraAudioProcessorEditor::sendPresetList()
{
    juce::Array<juce::var> items;
    const auto folder = getPresetsFolder();
    removeLeftoverWrites (folder);

    // In the folder's own order; the page sorts. Letter case counts, as in
    // this system's paths: a Foo.PELMORA is no preset that the store could
    // save, delete or import to. Folders are read as nothing, and so skipped.
    for (const auto& name : pelmora::readFolderNames (folder))
    {
        if (! name.endsWith (presetExtension))
            continue;

        const auto file = entryNamed (folder, name);

        // One bad file never hides the others.
        const auto value = readPresetFile (file, maxListedFileBytes);

        if (isPresetValue (value))
            items.add (makePreset (file.getFileNameWithoutExtension(), value));
    }

    auto* list = new juce::DynamicObject();
    list->setProperty (Preset::items, items);
    emitToPage (PageProtocol::Event::presetList, juce::var (list));
}

void PelmoraAudioProcessorEditor::openPresetImportDialog()
{
    // The new dialog takes its place before the old one goes; destroying a
    // chooser drops its callback, so an earlier dialog never delivers.
    auto previous = std::exchange (fileChooser, createPresetFileChooser (getPresetsFolder()));
    pelmora::DialogProcesses::destroy (std::move (previous));

    juce::Component::SafePointer<PelmoraAudioProcessorEditor> editor (this);

    if (testSeam.launchImportDialog != nullptr)
    {
        const auto dialog = ++testSeam.importDialogsLaunched;
        testSeam.launchImportDialog ([editor, dialog] (const juce::File& chosen)
        {
            if (auto* e = editor.getComponent(); e != nullptr && e->testSeam.importDialogsLaunched == dialog)
                e->importPresetFile (chosen);
        });
        return;
    }

    pelmora::DialogProcesses::launch (*fileChooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [editor] (const juce::FileChooser& chooser)
                              {
                                  if (auto* e = editor.getComponent())
                                      e->importPresetFile (chooser);
                              });
}

std::unique_ptr<juce::FileChooser> PelmoraAudioProcessorEditor::createPresetFileChooser (const juce::File& folder)
{
    return std::make_unique<juce::FileChooser> ("Load a Pelmora preset", folder, "*.pelmora;*.json", true, false, nullptr);
}

void PelmoraAudioProcessorEditor::importPresetFile (const juce::FileChooser& chooser)
{
    importPresetFile (chooser.getResult());
}

void PelmoraAudioProcessorEditor::importPresetFile (const juce::File& chosen)
{
    // Cancelled, or not a file.
    if (chosen == juce::File() || ! chosen.existsAsFile())
        return;

    auto value = readPresetFile (chosen, maxImportedFileBytes);

    // A copy first: the member lives inside the value that the assignment releases.
    if (auto* object = value.getDynamicObject(); object != nullptr && object->hasProperty (Preset::data))
        value = juce::var (object->getProperty (Preset::data));

    if (! isPresetValue (value))
        return;

    // Taken as it is, whatever it begins with: a file name holds no separator.
    const auto name = chosen.getFileNameWithoutExtension();
    const auto destination = presetFileNamed (getPresetsFolder(), name);

    if (! destination.has_value())
        return;

    // Paths compared as this system compares them, letter case included: a
    // Foo.PELMORA beside Foo.pelmora is another file and is copied. A preset
    // picked in the folder itself is stored as it stands, and listed only
    // within the list's bound.
    auto stored = false;

    if (*destination == chosen)
    {
        if (chosen.getSize() > (juce::int64) maxListedFileBytes)
            return;

        stored = true;
    }
    else
    {
        // A preset that the list would leave out is not stored, nor announced.
        const auto text = storedForm (value);

        if (! text.has_value())
            return;

        stored = writePresetFile (*destination, *text);
    }

    sendPresetList();

    // The page applies what it is sent: only a preset that is stored. Its file
    // is no larger than a listed one, and the text grows at most eightfold on
    // the way to the page (a control character that a hand-made file holds raw
    // takes a six-byte escape in the event's JSON, whose backslash is escaped
    // again for the script and for the channel's line): far below the 64 MiB
    // that the channel to the page holds.
    if (stored)
        emitToPage (PageProtocol::Event::presetLoaded, makePreset (name, value));
}
