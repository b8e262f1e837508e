/*
 * Converts property-list objects to and from their XML text form. toXml writes the fixed header
 * and then has writeObject recurse through dictionaries, arrays and leaf values, with binary data
 * in base64 through toBase64. fromXml runs its checks from cheapest to costliest: size, UTF-8,
 * then screenDocument on the raw bytes. Only text that passes reaches JUCE's XML parser, and
 * convert then rebuilds the objects from the parsed elements. Every failure returns null, and the
 * reason goes into the caller's error string.
 */
#include "PropertyList.h"
#include "CFReference.h"
#include "WellFormedUtf8.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <vector>

namespace
{
    // Indexed by six-bit values in toBase64; base64Value below is its inverse and returns -1 for
    // any other character, including the '=' padding, which fromBase64 handles itself.
    const char* const base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    int base64Value (char c) noexcept
    {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    }

    // The four white-space characters: fromBase64 drops them between base64 characters, and
    // escapeInto uses them to find text that needs character references.
    bool isSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    //==============================================================================
    void escapeInto (std::string& out, const std::string& text)
    {
        // The XML parser drops text made of white space alone, so such text is written as
        // character references, which it keeps.
        if (! text.empty() && std::all_of (text.begin(), text.end(), isSpace))
        {
            // Each character goes out as its decimal code, so a lone tab becomes "&#9;".
            for (char c : text)
                out += "&#" + std::to_string ((int) c) + ";";

            return;
        }

        // Only the three characters that can start or end markup are escaped; quotes need nothing,
        // since this text is written as element content and never as an attribute value.
        for (char c : text)
        {
            switch (c)
            {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                default:  out += c; break;
            }
        }
    }

    // The kind tests run in order and the first match decides the element. Each nesting level adds
    // one tab, and dictionary values and array elements go one level deeper than their container.
    void writeObject (std::string& out, CFTypeRef object, int indent)
    {
        const std::string tabs ((std::size_t) indent, '\t');

        if (auto* dict = CFAsDictionary (object))
        {
            out += tabs + "<dict>\n";

            // Each key is written before its value, in the order the entries container iterates
            // them.
            for (auto& [key, value] : dict->entries)
            {
                out += tabs + "\t<key>";
                escapeInto (out, key);
                out += "</key>\n";
                writeObject (out, value, indent + 1);
            }

            out += tabs + "</dict>\n";
        }
        else if (auto* array = CFAsArray (object))
        {
            out += tabs + "<array>\n";

            for (auto* element : array->elements)
                writeObject (out, element, indent + 1);

            out += tabs + "</array>\n";
        }
        else if (auto* data = CFAsData (object))
        {
            // Base64 in lines of at most 68 characters, at the element's indentation.
            const auto encoded = PropertyList::toBase64 (data->data.data(), data->data.size());
            out += tabs + "<data>\n";

            // An encoding of 150 characters becomes lines of 68, 68 and 14.
            for (std::size_t pos = 0; pos < encoded.size(); pos += 68)
                out += tabs + encoded.substr (pos, 68) + "\n";

            out += tabs + "</data>\n";
        }
        else if (auto* number = CFAsNumber (object))
        {
            // std::to_string writes every 64-bit integer exactly, with no locale involved.
            if (number->isInteger)
                out += tabs + "<integer>" + std::to_string (number->integer) + "</integer>\n";
            else
            {
                // Seventeen significant digits read back as the same double, whatever the locale.
                std::ostringstream real;
                real.imbue (std::locale::classic());
                real.precision (17);
                real << number->real;
                out += tabs + "<real>" + real.str() + "</real>\n";
            }
        }
        else if (object != nullptr && object->kind == CFTypeKind::boolean)
        {
            out += tabs + (static_cast<CFBooleanRef> (object)->value ? "<true/>\n" : "<false/>\n");
        }
        else
        {
            // Strings and URLs both become <string>. Any other kind also falls through to here and
            // is written as a <string> with empty text.
            std::string text;

            if (auto* s = CFAsString (object))
                text = s->text;
            else if (auto* url = CFAsURL (object))
                text = url->text;

            out += tabs + "<string>";
            escapeInto (out, text);
            out += "</string>\n";
        }
    }

    //==============================================================================
    /** Checks the raw text before any XML parser sees it: nesting depth, declarations and
        entity references. The parser recurses once per element level and would expand
        entities declared in a DOCTYPE, so neither may reach it unchecked. */
    bool screenDocument (const char* text, std::size_t size, std::string& error)
    {
        // True when the prefix fits in the bytes left after at and matches them; with three bytes
        // left, "<!--" never matches.
        const auto startsWith = [&] (std::size_t at, const char* prefix)
        {
            const auto len = std::strlen (prefix);
            return size - at >= len && std::memcmp (text + at, prefix, len) == 0;
        };

        // A plain linear scan for the first index at or after from where what begins, or npos when
        // it never does.
        const auto find = [&] (std::size_t from, const char* what) -> std::size_t
        {
            const auto len = std::strlen (what);

            for (auto i = from; i + len <= size; ++i)
                if (std::memcmp (text + i, what, len) == 0)
                    return i;

            return std::string::npos;
        };

        // An entity or character reference at i, which must end with its ';' before limit:
        // the one past its end, or npos with the reason in error. (The parser reads a
        // reference up to the next ';' wherever that is, even past an attribute's closing
        // quote, so one without its ';' in place would make it read another document.)
        const auto referenceEnd = [&] (std::size_t at, std::size_t limit) -> std::size_t
        {
            // Example: "&#x41;" at 0 finds semi at 5 and gives the name "#x41". The hex digits
            // parse to a code in range, so the result is 6.
            const auto semi = find (at, ";");

            // Refuses any reference with its ';' past limit or more than twelve characters after
            // the '&', so a stray '&' cannot make the search run on through the rest of the
            // document.
            if (semi == std::string::npos || semi >= limit || semi - at > 12)
                return error = "unterminated entity reference", std::string::npos;

            const std::string name (text + at + 1, semi - at - 1);

            // Of the named references, only the five that XML predefines are let through, since
            // nothing may declare others. Numeric references must be '#' followed by decimal
            // digits, or "#x" followed by hex digits.
            if (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos")
            {
                const bool hex = name.size() > 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X');
                const bool dec = name.size() > 1 && name[0] == '#' && ! hex;
                if (! (hex || dec))
                    return error = "entity reference &" + name + "; is not allowed", std::string::npos;

                const auto digits = name.substr (hex ? 2 : 1);

                if (digits.empty()
                    || digits.find_first_not_of (hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
                    return error = "entity reference &" + name + "; is not allowed", std::string::npos;

                const auto code = std::strtoul (digits.c_str(), nullptr, hex ? 16 : 10);

                // Zero, values above the Unicode range and surrogate code points are all refused.
                if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    return error = "character reference out of range", std::string::npos;
            }

            return semi + 1;
        };

        // Counts the open elements: processing instructions and DOCTYPE are allowed only at zero,
        // nesting is capped at largestDepth, and the count must be back at zero at the end.
        int depth = 0;

        for (std::size_t i = 0; i < size;)
        {
            const char c = text[i];

            if (c == '\0')
                return error = "NUL character", false;

            // A reference in element text may end anywhere before the end of the document; inside
            // an attribute value, its limit is the closing quote.
            if (c == '&')
            {
                i = referenceEnd (i, size);

                if (i == std::string::npos)
                    return false;

                continue;
            }

            if (c != '<')
            {
                ++i;
                continue;
            }

            std::size_t end;

            // Each markup branch sets end to one past its markup, or npos when the closing
            // sequence is missing; the check after the branches turns npos into "truncated
            // markup".
            if (startsWith (i, "<?"))
            {
                // Only before the root element: inside one, some of them keep the XML parser
                // from ever coming back.
                if (depth > 0)
                    return error = "processing instruction inside an element", false;

                end = find (i, "?>");
                end = end == std::string::npos ? end : end + 2;
            }
            else if (startsWith (i, "<!--"))
            {
                // The search starts past the opening "<!--", so its hyphens cannot count as the
                // close, and "<!-->" is not taken as a whole comment.
                end = find (i + 4, "-->");
                end = end == std::string::npos ? end : end + 3;
            }
            else if (startsWith (i, "<![CDATA["))
            {
                end = find (i, "]]>");
                end = end == std::string::npos ? end : end + 3;
            }
            else if (startsWith (i, "<!DOCTYPE"))
            {
                // Only before the root element, like a processing instruction: inside one, the
                // XML parser can spend minutes and gigabytes on it.
                if (depth > 0)
                    return error = "DOCTYPE inside an element", false;

                // The DOCTYPE is taken to end at its first '>'; the two tests below refuse any
                // DOCTYPE that the parser could end somewhere else or that declares entities.
                end = find (i, ">");

                if (end != std::string::npos && std::memchr (text + i, '[', end - i) != nullptr)
                    return error = "DOCTYPE with an internal subset", false;

                // The XML parser ends a DOCTYPE where its '<' and '>' balance, not at the first
                // '>': with markup inside, it would read a different document from the one
                // screened here (and can spend minutes and gigabytes on it).
                if (end != std::string::npos && std::memchr (text + i + 1, '<', end - i - 1) != nullptr)
                    return error = "DOCTYPE with markup inside", false;

                end = end == std::string::npos ? end : end + 1;
            }
            else if (startsWith (i, "<!"))
            {
                // Any other "<!" form (ELEMENT, ENTITY and the like) is refused outright, whatever
                // the depth.
                return error = "markup declaration outside a DOCTYPE", false;
            }
            else
            {
                // A tag, checked against XML's tag syntax (the parser would make elements
                // and attributes of any name):
                //     '<' ['/'] name (space+ name space* '=' space* quoted)* space* ['/'] '>'
                const auto skipSpace = [&] (std::size_t at)
                {
                    while (at < size && isSpace (text[at]))
                        ++at;
                    return at;
                };

                const auto skipName = [&] (std::size_t at)
                {
                    const auto isStart = [] (char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch == ':'; };
                    const auto isPart = [&] (char ch) { return isStart (ch) || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.'; };

                    if (at >= size || ! isStart (text[at]))
                        return at;

                    while (at < size && isPart (text[at]))
                        ++at;

                    return at;
                };

                // j walks through the tag: a closing tag takes only a name and optional space
                // before '>', while an opening tag may carry attributes and a final '/'.
                auto j = i + 1;
                const bool closing = j < size && text[j] == '/';
                j += closing ? 1 : 0;

                const auto nameEnd = skipName (j);

                if (nameEnd == j)
                    return error = j >= size ? "truncated tag" : "malformed tag name", false;

                j = nameEnd;
                bool selfClosing = false;

                if (closing)
                {
                    j = skipSpace (j);
                }
                else
                {
                    for (;;)
                    {
                        const auto next = skipSpace (j);

                        if (next >= size)
                            return error = "truncated tag", false;

                        if (text[next] == '>' || text[next] == '/')
                        {
                            selfClosing = text[next] == '/';
                            j = next + (selfClosing ? 1 : 0);
                            break;
                        }

                        const auto attributeEnd = skipName (next);

                        // next == j means no white space separates this attribute from the name or
                        // the value before it, so "<a b='1'c='2'>" is refused.
                        if (next == j || attributeEnd == next)
                            return error = "malformed attribute", false;

                        j = skipSpace (attributeEnd);

                        if (j >= size || text[j] != '=')
                            return error = "malformed attribute", false;

                        j = skipSpace (j + 1);

                        if (j >= size || (text[j] != '"' && text[j] != '\''))
                            return error = "malformed attribute value", false;

                        // The value ends at the next quote of the same kind, so the other kind may
                        // appear inside it.
                        const auto close = std::memchr (text + j + 1, text[j], size - j - 1);

                        if (close == nullptr)
                            return error = "truncated tag", false;

                        const auto closeAt = (std::size_t) (static_cast<const char*> (close) - text);

                        // A '<' inside a value is refused. Each '&' inside must finish its
                        // reference before the closing quote.
                        if (std::memchr (text + j, '<', closeAt - j) != nullptr)
                            return error = "malformed attribute value", false;

                        for (auto k = j + 1; k < closeAt;)
                        {
                            if (text[k] != '&')
                            {
                                ++k;
                                continue;
                            }

                            k = referenceEnd (k, closeAt);

                            if (k == std::string::npos)
                                return false;
                        }

                        j = closeAt + 1;
                    }
                }

                // Trace of "<a b='1'/>": the name ends at 2, the attribute b at 4, '=' is at 4 and
                // the quotes at 5 and 7. Then j is 8, the '/' sets selfClosing with j 9, text[9]
                // is '>' and the scan resumes at 10 with depth unchanged.
                if (j >= size)
                    return error = "truncated tag", false;

                if (text[j] != '>')
                    return error = "malformed tag", false;

                end = j;

                if (closing)
                {
                    if (--depth < 0)
                        return error = "unbalanced closing tag", false;
                }
                else if (! selfClosing && ++depth > PropertyList::largestDepth)
                {
                    return error = "nested too deeply", false;
                }

                ++end;
            }

            if (end == std::string::npos)
                return error = "truncated markup", false;

            i = end;
        }

        if (depth != 0)
            return error = "truncated document", false;

        return true;
    }

    //==============================================================================
    using Ref = CFReference;

    // makeRef wraps a freshly created object. fail records the reason and returns an empty
    // reference, which callers test as null.
    Ref makeRef (CFTypeRef o) { return Ref (o); }
    Ref fail (std::string& error, const std::string& why) { error = why; return Ref(); }

    // A text child made only of white space, as the parser keeps them between elements once empty
    // text is not ignored; containers and <plist> skip these.
    bool isWhiteSpaceText (const juce::XmlElement& e)
    {
        return e.isTextElement() && e.getText().trim().isEmpty();
    }

    /** The element's text; false if it has anything but text inside. */
    bool textOf (const juce::XmlElement& e, std::string& text)
    {
        juce::String s;

        for (auto* child : e.getChildIterator())
        {
            if (! child->isTextElement())
                return false;

            s += child->getText();
        }

        text = s.toStdString();
        return true;
    }

    bool parseInteger (const std::string& raw, std::int64_t& value)
    {
        // " -42 " trims to "-42", passes the sign-and-digits filter and reads as -42.
        // "9223372036854775808" passes the filter but overflows int64, so strtoll sets ERANGE and
        // it is refused.
        const auto text = juce::String (raw).trim().toStdString();

        if (text.empty() || text.size() > 21
            || text.find_first_not_of ("0123456789", text[0] == '-' || text[0] == '+' ? 1 : 0) != std::string::npos
            || text == "-" || text == "+")
            return false;

        errno = 0;
        char* end = nullptr;
        const auto v = std::strtoll (text.c_str(), &end, 10);

        if (errno == ERANGE || end != text.c_str() + text.size())
            return false;

        value = v;
        return true;
    }

    bool parseReal (const std::string& raw, double& value)
    {
        const auto text = juce::String (raw).trim().toStdString();

        // The character filter refuses words such as "nan" or "inf" before the stream sees them.
        if (text.empty() || text.find_first_not_of ("0123456789+-.eE") != std::string::npos)
            return false;

        // The C library reads numbers in the "C" locale's form whatever the process locale.
        std::istringstream in (text);
        in.imbue (std::locale::classic());
        in >> value;
        // The stream must use up the whole text; anything left unread fails the eof test, and the
        // finiteness test keeps out infinities.
        return ! in.fail() && in.eof() && std::isfinite (value);
    }

    // Turns one parsed element into an object, recursing for containers. On failure, error holds
    // the reason and the reference is empty; containers return that empty reference at once, so
    // the first error is the one reported.
    Ref convert (const juce::XmlElement& e, std::string& error)
    {
        const auto tag = e.getTagName();
        std::string text;

        if (tag == "dict")
        {
            auto dict = makeRef (CFDictionaryCreateMutable());
            auto* mutableDict = const_cast<CFDictionaryStandIn*> (static_cast<CFDictionaryRef> (dict.get()));
            // Holds the <key> waiting for its value, so children must alternate key and value. In
            // "<key>a</key><key>b</key>", the second key is taken as a's value, and convert then
            // refuses <key> as unsupported.
            const juce::XmlElement* pendingKey = nullptr;

            for (auto* child : e.getChildIterator())
            {
                if (isWhiteSpaceText (*child))
                    continue;

                if (pendingKey == nullptr)
                {
                    if (! child->hasTagName ("key"))
                        return fail (error, "dictionary entry without a key");

                    pendingKey = child;
                    continue;
                }

                std::string key;

                if (! textOf (*pendingKey, key))
                    return fail (error, "malformed key");

                // A repeated key is an error; neither value replaces the other.
                if (mutableDict->entries.count (key) != 0)
                    return fail (error, "duplicate key " + key);

                auto value = convert (*child, error);

                if (value == nullptr)
                    return value;

                CFDictionarySetValue (mutableDict, key, value.get());
                pendingKey = nullptr;
            }

            if (pendingKey != nullptr)
                return fail (error, "key without a value");

            return dict;
        }

        if (tag == "array")
        {
            auto array = makeRef (CFArrayCreateMutable());
            auto* mutableArray = const_cast<CFArrayStandIn*> (static_cast<CFArrayRef> (array.get()));

            for (auto* child : e.getChildIterator())
            {
                if (isWhiteSpaceText (*child))
                    continue;

                auto value = convert (*child, error);

                if (value == nullptr)
                    return value;

                CFArrayAppendValue (mutableArray, value.get());
            }

            return array;
        }

        // A boolean is read from its tag alone and must have no children.
        if (tag == "true" || tag == "false")
        {
            if (e.getNumChildElements() != 0)
                return fail (error, "boolean with content");

            return makeRef (CFBooleanCreate (tag == "true"));
        }

        // Every remaining kind holds text only. An element inside is refused here before the tag
        // is checked, so "<foo><a/></foo>" reports that <foo> holds elements rather than that it
        // is unsupported.
        if (! textOf (e, text))
            return fail (error, "<" + tag.toStdString() + "> holds elements");

        if (tag == "string")
            return makeRef (CFStringCreateWithUTF8 (text));

        if (tag == "data")
        {
            std::vector<std::uint8_t> bytes;

            if (! PropertyList::fromBase64 (text, bytes))
                return fail (error, "malformed base64 data");

            return makeRef (CFDataCreate (bytes.data(), bytes.size()));
        }

        if (tag == "integer")
        {
            std::int64_t value;

            if (! parseInteger (text, value))
                return fail (error, "malformed or out-of-range integer");

            return makeRef (CFNumberCreateInteger (value));
        }

        if (tag == "real")
        {
            double value;

            if (! parseReal (text, value))
                return fail (error, "malformed real");

            return makeRef (CFNumberCreateReal (value));
        }

        return fail (error, "unsupported element <" + tag.toStdString() + ">");
    }
}

//==============================================================================
std::string PropertyList::toBase64 (const void* data, std::size_t size)
{
    // Every three bytes become four characters. For four bytes, reserve gives (4 + 2) / 3 * 4 = 8;
    // the second group has one byte left, so it ends in two '='.
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    std::string out;
    out.reserve ((size + 2) / 3 * 4);

    for (std::size_t i = 0; i < size; i += 3)
    {
        const auto remaining = size - i;
        const std::uint32_t group = (std::uint32_t) bytes[i] << 16
                                  | (remaining > 1 ? (std::uint32_t) bytes[i + 1] << 8 : 0u)
                                  | (remaining > 2 ? (std::uint32_t) bytes[i + 2] : 0u);

        out += base64Alphabet[(group >> 18) & 63];
        out += base64Alphabet[(group >> 12) & 63];
        out += remaining > 1 ? base64Alphabet[(group >> 6) & 63] : '=';
        out += remaining > 2 ? base64Alphabet[group & 63] : '=';
    }

    return out;
}

bool PropertyList::fromBase64 (const std::string& text, std::vector<std::uint8_t>& out)
{
    // White space is dropped first so the line-wrapped <data> from writeObject decodes. What
    // remains must then come in whole groups of four.
    std::string compact;

    for (char c : text)
        if (! isSpace (c))
            compact += c;

    if (compact.size() % 4 != 0)
        return false;

    out.clear();
    out.reserve (compact.size() / 4 * 3);

    for (std::size_t i = 0; i < compact.size(); i += 4)
    {
        // Only the last group may carry '='; anywhere else, base64Value returns -1 for it and
        // decoding fails.
        const bool last = i + 4 == compact.size();
        const int padding = last ? (compact[i + 3] == '=') + (compact[i + 2] == '=') : 0;

        // A single '=' must sit in the fourth place: "TQ=A" has one '=' in the third place and is
        // refused.
        if (padding == 1 && compact[i + 2] == '=')
            return false;

        std::uint32_t group = 0;

        for (int k = 0; k < 4; ++k)
        {
            // Padded places add zero bits. In "TQ==", padding is 2, group is 19 << 18 | 16 << 12,
            // and the one byte written is group >> 16 = 77.
            const int v = k >= 4 - padding ? 0 : base64Value (compact[i + (std::size_t) k]);

            if (v < 0)
                return false;

            group = group << 6 | (std::uint32_t) v;
        }

        // Padding 0 writes three bytes, 1 writes two and 2 writes one.
        out.push_back ((std::uint8_t) (group >> 16));

        if (padding < 2)
            out.push_back ((std::uint8_t) (group >> 8));

        if (padding < 1)
            out.push_back ((std::uint8_t) group);
    }

    return true;
}

std::string PropertyList::toXml (CFPropertyListRef object)
{
    // The fixed header has no '[' and no markup inside its DOCTYPE, so text made by toXml passes
    // screenDocument when read back.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    writeObject (out, object, 0);
    out += "</plist>\n";
    return out;
}

CFPropertyListRef PropertyList::fromXml (const void* data, std::size_t size, std::string& error)
{
    // Checks run from cheapest to costliest: size, UTF-8, the raw-text screen, and only then the
    // XML parser.
    if (data == nullptr || size == 0)
        return error = "empty document", nullptr;

    if (size > largestDocument)
        return error = "document too large", nullptr;

    const auto* text = static_cast<const char*> (data);

    // The parser reads the decoded copy, while screenDocument scans the raw bytes of the same
    // text.
    const auto decoded = WellFormedUtf8::toString (text, size);

    if (! decoded.has_value())
        return error = "invalid UTF-8", nullptr;

    if (! screenDocument (text, size, error))
        return nullptr;

    juce::XmlDocument document (*decoded);
    // White-space-only text is kept as children, so containers must skip it themselves with
    // isWhiteSpaceText.
    document.setEmptyTextElementsIgnored (false);
    const auto root = document.getDocumentElement();

    // Any parse error is refused, even one where the parser still returned a root element.
    if (root == nullptr || document.getLastParseError().isNotEmpty())
        return error = "not well-formed XML: " + document.getLastParseError().toStdString(), nullptr;

    if (! root->hasTagName ("plist"))
        return error = "root element is not <plist>", nullptr;

    // The version attribute is optional; when it is present, it must be "1.0".
    if (root->hasAttribute ("version") && root->getStringAttribute ("version") != "1.0")
        return error = "unsupported property list version", nullptr;

    const juce::XmlElement* content = nullptr;

    for (auto* child : root->getChildIterator())
    {
        if (isWhiteSpaceText (*child))
            continue;

        // The root must hold exactly one element and no other text: a second object or stray text
        // beside it is refused.
        if (content != nullptr || child->isTextElement())
            return error = "<plist> must hold exactly one object", nullptr;

        content = child;
    }

    if (content == nullptr)
        return error = "<plist> is empty", nullptr;

    auto object = convert (*content, error);
    // Hands the converted object to the caller, or null with error already set when convert
    // failed.
    return object.release();
}
