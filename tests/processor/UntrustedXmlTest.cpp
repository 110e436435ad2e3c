/*
 * Checks the untrusted-XML reader against the framework's own XML reader and writer. Documents the
 * framework reads safely must give equivalent trees, and anything the framework writes must read
 * back unchanged, whatever the format, encoding or byte-order mark. Nesting and attribute counts
 * are accepted at their limits and refused one past them. Doctypes, entities, mismatched or
 * trailing content and control-character references are refused. Every case goes through parse,
 * which hands the reader raw bytes and an explicit length.
 */
#include <gtest/gtest.h>
#include "processor/UntrustedXml.h"

#include <string>

namespace
{
std::unique_ptr<juce::XmlElement> parse (const std::string& bytes)
{
    // The length comes from the string, not a terminator, so UTF-16 input with zero bytes inside
    // it reaches the reader whole.
    return pelmora::parseUntrustedXml (bytes.data(), bytes.size());
}

std::string repeat (const std::string& s, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += s;
    return result;
}

// For example, nested(3) gives "<a><a><a></a></a></a>", a tree three elements deep.
std::string nested (int depth) { return repeat ("<a>", depth) + repeat ("</a>", depth); }
} // namespace

// On documents that the framework's own reader handles safely, both build the same tree:
// names, attributes in their order, text, children.
TEST (UntrustedXml, ReadsDocumentsAsTheFrameworkDoes)
{
    const char* const documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Root b=\"2\" a=\"1\" c=\"\"/>",
        "<Root><Child id=\"x\"/><!-- note --><?pi data?><Child id=\"y\"><Deeper/></Child></Root>",
        "<Root t=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x1F600;&#9;&#10;&#13;\" single='q\"uote'/>",
        "<Root>  text &amp; more <Child/> tail\r\n  </Root>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Root>\r\n  <Child/>\r\n</Root>\r\n",
        "<Root>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</Root>",
        "<r:oot xmlns:r=\"urn:x\" r:a=\"1\"><_b-c.d/></r:oot>",
    };
    for (const auto* document : documents)
    {
        SCOPED_TRACE (document);
        const auto ours = parse (document);
        // The framework reads a String already decoded from UTF-8, while ours reads the same bytes
        // undecoded.
        const auto framework = juce::parseXML (juce::String::fromUTF8 (document));
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (framework, nullptr);
        // Passing false makes attribute order count, so ours must keep the order the document
        // gives.
        EXPECT_TRUE (ours->isEquivalentTo (framework.get(), false))
            << ours->toString().toStdString() << "\n" << framework->toString().toStdString();
    }
}

// Whatever the writer's options, what it writes reads back as the same tree.
TEST (UntrustedXml, ReadsWhatTheFrameworkWrites)
{
    juce::XmlElement root ("Root");
    // The value mixes multi-byte characters, markup characters the writer must escape, and tab, CR
    // and LF, which must come back as they were.
    root.setAttribute ("name", juce::String (juce::CharPointer_UTF8 ("caf\xC3\xA9 \xE2\x82\xAC <&> \"q\" \t\r\n")));
    root.setAttribute ("value", 0.9700000286102295);
    root.createNewChildElement ("Child")->addTextElement (juce::String (juce::CharPointer_UTF8 ("text \xF0\x9F\x98\x80")));

    const auto format = juce::XmlElement::TextFormat();
    auto named = [&] (const char* encoding) { auto f = format; f.customEncoding = encoding; return f; };
    // These are the default format, single-line, no header, and three custom encodings declared in
    // the header.
    const juce::XmlElement::TextFormat formats[] = {
        format, format.singleLine(), format.withoutHeader(), named ("ISO-8859-1"), named ("windows-1252"), named ("UTF-16"),
    };
    for (const auto& f : formats)
    {
        const auto text = root.toString (f).toStdString();
        SCOPED_TRACE (text);
        const auto read = parse (text);
        ASSERT_NE (read, nullptr);
        EXPECT_TRUE (read->isEquivalentTo (&root, false));
        // The text of this one attribute is compared directly, as a check on escaping and
        // whitespace.
        EXPECT_EQ (read->getStringAttribute ("name"), root.getStringAttribute ("name"));
    }

    // With a byte-order mark: UTF-8, and UTF-16 in either byte order.
    const auto text = root.toString();
    const auto utf8 = "\xEF\xBB\xBF" + text.toStdString();
    std::string utf16le ("\xFF\xFE"), utf16be ("\xFE\xFF");
    // Each UTF-16 unit is split by hand after its byte-order mark: unit 0x00E9 becomes E9 00 in
    // little-endian and 00 E9 in big-endian.
    for (auto* u = text.toUTF16().getAddress(); *u != 0; ++u)
    {
        const auto unit = (juce::uint16) *u;
        utf16le += { (char) (unit & 0xff), (char) (unit >> 8) };
        utf16be += { (char) (unit >> 8), (char) (unit & 0xff) };
    }
    for (const auto& bytes : { utf8, utf16le, utf16be })
    {
        const auto read = parse (bytes);
        ASSERT_NE (read, nullptr);
        EXPECT_TRUE (read->isEquivalentTo (&root, false));
    }
}

TEST (UntrustedXml, NestingAndAttributesAreBounded)
{
    // The depth limit is inclusive: exactly the limit is read, one more level is refused.
    EXPECT_NE (parse (nested (pelmora::maxUntrustedXmlDepth)), nullptr);
    EXPECT_EQ (parse (nested (pelmora::maxUntrustedXmlDepth + 1)), nullptr);

    const auto withAttributes = [] (int count)
    {
        std::string element = "<Root";
        for (int i = 0; i < count; ++i)
            element += " a" + std::to_string (i) + "=\"\"";
        return element + "/>";
    };
    const auto read = parse (withAttributes (pelmora::maxUntrustedXmlAttributes));
    ASSERT_NE (read, nullptr);
    // At the limit no attribute is dropped or renamed; the last one kept is named "a" followed by
    // the limit minus one.
    EXPECT_EQ (read->getNumAttributes(), pelmora::maxUntrustedXmlAttributes);
    EXPECT_EQ (read->getAttributeName (pelmora::maxUntrustedXmlAttributes - 1),
               "a" + juce::String (pelmora::maxUntrustedXmlAttributes - 1));
    EXPECT_EQ (parse (withAttributes (pelmora::maxUntrustedXmlAttributes + 1)), nullptr);
}

// What the framework's reader let through and this one refuses; hostile blocks
// of stored state are tested where the state is read.
TEST (UntrustedXml, RefusesWhatIsNotPlainWellFormedXml)
{
    // These cover empty input, any DOCTYPE, undeclared or uppercase entity names, a mismatched
    // close tag, text after the root, whitespace before the declaration and a reference to
    // character 1.
    const char* const documents[] = {
        "",
        "<!DOCTYPE Root><Root/>",
        "<?xml version=\"1.0\"?><!DOCTYPE Root [<!ENTITY e \"text\">]><Root a=\"&e;\"/>",
        "<Root a=\"&unknown;\"/>",
        "<Root><Child></Other></Root>",
        "<Root/>trailing",
        "  <?xml version=\"1.0\"?><Root/>",
        "<Root a=\"&#1;\"/>",
        "<Root a=\"&AMP;\"/>",
    };
    for (const auto* document : documents)
    {
        SCOPED_TRACE (document);
        EXPECT_EQ (parse (document), nullptr);
    }
}
