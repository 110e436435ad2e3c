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
// the folder each time, skips anything larger than this bound.
constexpr size_t maxListedFileBytes = 1 << 20;

// A file chosen for import may wrap a small record in much else; 64 MiB is far
// beyond any preset and still a bounded read.
constexpr size_t maxImportedFileBytes = 64 << 20;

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

// The file of that preset name directly in the folder, or none. The framework
// reads a name that begins with "~" as a home folder or a relative path, so
// not every name lands in the folder.
std::optional<juce::File> presetFileIn (const juce::File& folder, const juce::String& name)
{
    const auto fileName = name + presetExtension;
    const auto file = folder.getChildFile (fileName);

    if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        return std::nullopt;

    return file;
}

// The page's name, cleaned as a file name and trimmed; none when nothing is left.
std::optional<juce::File> presetFileForPageName (const juce::File& folder, const juce::var& payload)
{
    const auto name = juce::File::createLegalFileName (payload.getProperty (Preset::name, {}).toString()).trim();

    if (name.isEmpty())
        return std::nullopt;

    return presetFileIn (folder, name);
}

// The entry of that exact name in the folder, built by path: the framework
// reads a name that begins with "~" as a home folder.
juce::File entryNamed (const juce::File& folder, const juce::String& fileName)
{
    return juce::File::createFileWithoutCheckingPath (folder.getFullPathName() + "/" + fileName);
}

// The file that the list shows under exactly this name, when there is one:
// imported files and files copied in by hand keep names that cleaning would
// change.
std::optional<juce::File> listedPresetFile (const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('/'))
        return std::nullopt;

    const auto file = entryNamed (folder, name + presetExtension);

    if (! file.existsAsFile())
        return std::nullopt;

    return file;
}

// Replaces the file whole: a temporary file in the folder of unfinished
// writes, written and flushed, then moved over it. True when the new content
// is in place.
bool writePresetFile (const juce::File& file, const juce::var& value)
{
    // Not over a folder or anything else that is not a plain file.
    if (file.exists() && ! file.existsAsFile())
        return false;

    // Our own folder, not one that a link leads elsewhere (perhaps onto
    // another file system, where no rename replaces a file whole).
    const auto unfinished = file.getParentDirectory().getChildFile (unfinishedWritesFolder);

    if (! unfinished.createDirectory().wasOk() || unfinished.isSymbolicLink())
        return false;

    const auto text = pelmora::JsonWriter::toUtf8 (value, presetFileFormat());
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

    if (file.has_value() && isPresetValue (data))
        writePresetFile (*file, data);

    // Answered even when refused, so that the page's list always shows the folder as it is.
    sendPresetList();
}

void PelmoraAudioProcessorEditor::deletePreset (const juce::var& payload)
{
    const auto folder = getPresetsFolder();

    // The file listed under the page's name; else the one that a save of that name writes.
    auto file = listedPresetFile (folder, payload.getProperty (Preset::name, {}).toString());

    if (! file.has_value())
        file = presetFileForPageName (folder, payload);

    // Into the trash, never deleted outright: when the trash refuses, the file stays and stays listed.
    if (file.has_value() && file->existsAsFile())
        pelmora::moveFileToTrash (*file);

    sendPresetList();
}

void PelmoraAudioProcessorEditor::sendPresetList()
{
    juce::Array<juce::var> items;
    const auto folder = getPresetsFolder();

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

    const auto name = chosen.getFileNameWithoutExtension();
    const auto destination = presetFileIn (getPresetsFolder(), name);

    // Paths compared as this system compares them, letter case included: a
    // Foo.PELMORA beside Foo.pelmora is another file and is copied.
    const auto stored = destination.has_value() && (*destination == chosen || writePresetFile (*destination, value));

    sendPresetList();

    // The page applies what it is sent: only a preset that is stored.
    if (stored)
        emitToPage (PageProtocol::Event::presetLoaded, makePreset (name, value));
}
