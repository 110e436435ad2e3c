#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <string>

namespace pelmora
{

// How JsonWriter lays out its text.
struct JsonFormat
{
    enum class Layout
    {
        compact,   // one line, no blanks: the page events
        multiLine  // one member or element per line, indented, as juce::JSON::toString lays
                   // it out: files people may open
    };

    enum class Numbers
    {
        shortestRoundTrip, // the shortest text that reads back as the same double
        decimalPlaces      // fixed notation with at most maxDecimalPlaces, trailing zeros removed
    };

    Layout layout = Layout::compact;
    Numbers numbers = Numbers::shortestRoundTrip;
    int maxDecimalPlaces = 15;
    int indentSize = 2;
    const char* newLine = "\n";

    // U+2028 and U+2029 are valid in JSON but end a line in older script engines.
    bool escapeLineSeparators = true;

    // Writing stops soon after the text has passed this many bytes, leaving it
    // cut short and longer than the bound: for a caller that keeps only a text
    // within it, and need not build a far larger one to learn that (a value
    // nested deep in the multi-line layout can take a thousand times the bytes
    // of the text it was read from).
    size_t stopAfterBytes = std::numeric_limits<size_t>::max();

    // What the page events use.
    static JsonFormat wire() { return {}; }
};

/*  Writes a juce::var as JSON text that is always valid.

    juce::JSON::toString in JUCE 7 writes "\a" (not JSON) and escapes all
    non-ASCII text, hence a writer of our own: quotes, backslashes and every
    control character are escaped, other characters are written raw as UTF-8,
    non-finite numbers become null, and members keep their order.
    Values that JSON cannot hold (methods, binary data, objects that are not
    DynamicObjects, undefined) and anything nested deeper than maxDepth (a
    var may even contain itself) are written as null.
*/
class JsonWriter
{
public:
    static constexpr int maxDepth = 256;

    static std::string toUtf8 (const juce::var& value, const JsonFormat& format = JsonFormat::wire());
    static juce::String toString (const juce::var& value, const JsonFormat& format = JsonFormat::wire());

    // A JSON string literal (quotes included), usable in a script too.
    static std::string quote (const juce::String& text, const JsonFormat& format = JsonFormat::wire());

    static void appendValue (std::string& out, const juce::var& value, const JsonFormat& format, int depth = 0);
    static void appendString (std::string& out, const juce::String& text, const JsonFormat& format);
    static void appendNumber (std::string& out, double number, const JsonFormat& format);
};

} // namespace pelmora
