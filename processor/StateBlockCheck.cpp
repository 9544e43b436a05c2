#include "StateBlockCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace
{
// A read cursor that, like JUCE's memory stream, yields zeros past the end.
class Cursor
{
public:
    Cursor(const std::uint8_t* data, std::size_t size) : bytes(data), end(size) {}

    std::size_t remaining() const { return end - position; }

    std::uint8_t readByte() { return position < end ? bytes[position++] : 0; }

    void skip(std::size_t count) { position += count < remaining() ? count : remaining(); }

    enum class Text
    {
        empty,
        valid,
        malformed
    };

    // A zero-terminated string, or what is left of the block when it ends first: JUCE reads
    // that as text too. Malformed UTF-8 must not reach a tree: JUCE's strings may re-encode it
    // so that the next save no longer reads back.
    Text readText()
    {
        const auto start = position;
        std::size_t length = 0;
        while (readByte() != 0)
            ++length;
        lastText = {reinterpret_cast<const char*>(bytes + start), length};
        if (length == 0)
            return Text::empty;
        return isValidText(start, length) ? Text::valid : Text::malformed;
    }

    // The bytes of the text readText read last, without its terminator.
    std::string_view lastText;

    // `count` bytes of a string value, its terminator included.
    bool skipText(std::size_t count)
    {
        const auto start = position;
        skip(count);
        return isValidText(start, position - start);
    }

    // The stream's compressed int: a size byte (bit 7 = negative) and up to four bytes.
    std::int64_t readCompressedInt()
    {
        const auto sizeByte = readByte();
        const int numBytes = sizeByte & 0x7f;
        if (sizeByte == 0 || numBytes > 4 || remaining() < static_cast<std::size_t>(numBytes))
        {
            skip(numBytes > 4 ? 0 : static_cast<std::size_t>(numBytes));
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < numBytes; ++i)
            value |= static_cast<std::uint32_t>(readByte()) << (8 * i);
        const auto number = static_cast<std::int64_t>(static_cast<std::int32_t>(value));
        return (sizeByte & 0x80) != 0 ? -number : number;
    }

private:
    bool isValidText(std::size_t start, std::size_t length) const
    {
        const auto* text = reinterpret_cast<const char*>(bytes + start);
        if (!juce::CharPointer_UTF8::isValidString(text, static_cast<int>(length)))
            return false;
        // JUCE keeps the bytes but measures a string by what they decode to, and saves that many:
        // an overlong form (0xC0 0xAD for '-') would be saved cut short and shift the rest of
        // the save.
        std::size_t stored = 0;
        while (stored < length && text[stored] != 0)
            ++stored;
        return juce::String::fromUTF8(text, static_cast<int>(stored)).getNumBytesAsUTF8() == stored;
    }

    const std::uint8_t* bytes;
    std::size_t end;
    std::size_t position = 0;
};

enum Marker : std::uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8
};

bool checkVar(Cursor& in, int depth);

bool checkArray(Cursor& in, int depth)
{
    const auto count = in.readCompressedInt();
    if (count > static_cast<std::int64_t>(in.remaining()))
        return false;
    for (std::int64_t i = 0; i < count; ++i)
        if (!checkVar(in, depth + 1))
            return false;
    return true;
}

bool checkVar(Cursor& in, int depth)
{
    if (depth > StateBlockCheck::maximumDepth)
        return false;
    const auto numBytes = in.readCompressedInt();
    if (numBytes <= 0)
        return true;
    if (numBytes - 1 > static_cast<std::int64_t>(in.remaining()))
        return false;
    // Each case consumes what JUCE's reader consumes, which is not always the size the value
    // claims.
    switch (in.readByte())
    {
    case markerBoolTrue:
    case markerBoolFalse:
        return true;
    case markerInt:
        in.skip(4);
        return true;
    case markerInt64:
    case markerDouble:
        in.skip(8);
        return true;
    case markerArray:
        return checkArray(in, depth);
    case markerString:
        return in.skipText(static_cast<std::size_t>(numBytes - 1));
    case markerBinary:
    default:
        in.skip(static_cast<std::size_t>(numBytes - 1));
        return true;
    }
}

enum class Node
{
    unsafe,
    invalid, // an empty type: the reader returns no tree and its parent stops reading children
    valid
};

// JUCE's writer never names a property twice in one node. Its reader would compare the two
// values, and two empty binary values make it pass null pointers to memcmp.
bool namesRepeat(std::vector<std::string_view>& names, std::size_t first)
{
    std::sort(names.begin() + static_cast<std::ptrdiff_t>(first), names.end());
    return std::adjacent_find(names.begin() + static_cast<std::ptrdiff_t>(first), names.end()) !=
           names.end();
}

// `names` is scratch space shared by the whole walk.
Node checkTree(Cursor& in, int depth, std::vector<std::string_view>& names)
{
    if (depth > StateBlockCheck::maximumDepth)
        return Node::unsafe;
    const auto type = in.readText();
    if (type == Cursor::Text::malformed)
        return Node::unsafe;
    if (type == Cursor::Text::empty)
        return Node::invalid;

    const auto numProperties = in.readCompressedInt();
    if (numProperties < 0)
        return Node::valid; // the reader gives up on this node's content at once
    if (numProperties > static_cast<std::int64_t>(in.remaining()))
        return Node::unsafe;
    const auto firstName = names.size();
    for (std::int64_t i = 0; i < numProperties; ++i)
    {
        const auto name = in.readText();
        if (name == Cursor::Text::malformed)
            return Node::unsafe;
        if (name == Cursor::Text::empty)
            continue;
        names.push_back(in.lastText);
        if (!checkVar(in, depth + 1))
            return Node::unsafe;
    }
    const bool repeated = namesRepeat(names, firstName);
    names.resize(firstName);
    if (repeated)
        return Node::unsafe;

    const auto numChildren = in.readCompressedInt();
    if (numChildren > static_cast<std::int64_t>(in.remaining()))
        return Node::unsafe;
    for (std::int64_t i = 0; i < numChildren; ++i)
    {
        const auto child = checkTree(in, depth + 1, names);
        if (child != Node::valid)
            return child == Node::unsafe ? Node::unsafe : Node::valid;
    }
    return Node::valid;
}
} // namespace

bool StateBlockCheck::isSafeToRead(const void* data, std::size_t size)
{
    if (data == nullptr)
        return false;
    Cursor in(static_cast<const std::uint8_t*>(data), size);
    std::vector<std::string_view> names;
    return checkTree(in, 0, names) != Node::unsafe;
}
