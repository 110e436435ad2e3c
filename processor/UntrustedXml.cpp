#include "processor/UntrustedXml.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace pelmora
{
namespace
{
// Builds the framework's tree from expat's events. Expat checks well-formedness,
// UTF-8 and character references; this refuses what expat would accept but we
// do not: a document type (and with it every entity declaration), nesting
// deeper than maxUntrustedXmlDepth and more than maxUntrustedXmlAttributes
// attributes on one element. The tree is built without recursion.
class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p)
    {
        XML_SetUserData (parser, this);
        XML_SetStartDoctypeDeclHandler (parser, [] (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
                                        { static_cast<TreeBuilder*> (self)->refuse(); });
        XML_SetEntityDeclHandler (parser, [] (void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                              const XML_Char*, const XML_Char*, const XML_Char*)
                                  { static_cast<TreeBuilder*> (self)->refuse(); });
        XML_SetElementHandler (
            parser,
            [] (void* self, const XML_Char* name, const XML_Char** attributes)
            { static_cast<TreeBuilder*> (self)->startElement (name, attributes); },
            [] (void* self, const XML_Char*) { static_cast<TreeBuilder*> (self)->endElement(); });
        XML_SetCharacterDataHandler (parser, [] (void* self, const XML_Char* text, int length)
                                     { static_cast<TreeBuilder*> (self)->addText (text, length); });
    }

    bool wasRefused() const noexcept { return refused; }
    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

private:
    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    // Expat may still call a handler or two after a refusal stopped it: they do nothing.

    void startElement (const XML_Char* name, const XML_Char** attributes)
    {
        if (refused)
            return;

        if (openElements.size() >= (size_t) maxUntrustedXmlDepth)
            return refuse();

        addPendingText();
        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

        // Expat has already refused repeated names, so each one is appended in
        // document order. Each append walks the list: their number is bounded.
        for (auto attribute = attributes; *attribute != nullptr; attribute += 2)
        {
            if (element->getNumAttributes() >= maxUntrustedXmlAttributes)
                return refuse();

            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute[0])),
                                   juce::String::fromUTF8 (attribute[1]));
        }

        openElements.push_back ({ std::move (element), {} });
    }

    void endElement()
    {
        if (refused)
            return;

        addPendingText();
        auto done = std::move (openElements.back());
        openElements.pop_back();

        // Appending a child walks the list of children; prepending, last first, does not.
        for (auto child = done.children.rbegin(); child != done.children.rend(); ++child)
            done.element->prependChildElement (child->release());

        if (openElements.empty())
            root = std::move (done.element);
        else
            openElements.back().children.push_back (std::move (done.element));
    }

    void addText (const XML_Char* text, int length)
    {
        if (! refused)
            pendingText.append (text, (size_t) length);
    }

    // Text between two tags becomes one text element; white space alone is
    // dropped, as the framework's own reader does.
    void addPendingText()
    {
        const auto isBlank = std::all_of (pendingText.begin(), pendingText.end(),
                                          [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });

        if (! isBlank && ! openElements.empty())
            openElements.back().children.emplace_back (
                juce::XmlElement::createTextElement (juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size())));

        pendingText.clear();
    }

    // An element being read, and the children read so far, which it takes over at its end.
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    XML_Parser parser;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<OpenElement> openElements;
    std::string pendingText;
    bool refused = false;
};

struct ParserDeleter
{
    void operator() (XML_Parser p) const { XML_ParserFree (p); }
};
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const void* data, size_t numBytes)
{
    // The text is read as UTF-8 whatever its declaration names, as the framework
    // reads it; a UTF-8 or UTF-16 byte-order mark still takes precedence.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return {};

    TreeBuilder builder (parser.get());
    auto* bytes = static_cast<const char*> (data);

    // XML_Parse takes an int length: longer input is fed in pieces.
    for (;;)
    {
        const auto pieceSize = std::min (numBytes, (size_t) INT_MAX);
        const auto isFinal = pieceSize == numBytes;

        if (XML_Parse (parser.get(), bytes, (int) pieceSize, isFinal ? XML_TRUE : XML_FALSE) != XML_STATUS_OK
            || builder.wasRefused())
            return {};

        if (isFinal)
            return builder.takeRoot();

        bytes += pieceSize;
        numBytes -= pieceSize;
    }
}

std::unique_ptr<juce::XmlElement> parseUntrustedXmlFromBinary (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    // The text ends at the length field, the end of the data or a zero byte, whichever comes first.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto* end = text + std::min (length, sizeInBytes - 8);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) (end - text)));

    return parseUntrustedXml (text, (size_t) ((zero != nullptr ? zero : end) - text));
}
} // namespace pelmora
