#include "StateBlockCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace
{
// A read cursor over the block. JUCE's memory stream yields zeros past the end, and its reader
// goes on reading them as values, children or array elements; a block that sends it there is
// refused, so the cursor just notes that it went.
class Cursor
{
public:
    Cursor(const std::uint8_t* data, std::size_t size) : bytes(data), end(size) {}

    std::size_t remaining() const { return end - position; }
    bool ranPastEnd() const { return pastEnd; }
    bool readLowestInt() const { return lowestInt; }

    std::uint8_t readByte()
    {
        if (position < end)
            return bytes[position++];
        pastEnd = true;
        return 0;
    }

    void skip(std::size_t count)
    {
        if (count > remaining())
            pastEnd = true;
        position += std::min(count, remaining());
    }

    enum class Text
    {
        empty,
        valid,
        malformed
    };

    // A zero-terminated string. Malformed UTF-8 must not reach a tree: JUCE's strings may
    // re-encode it so that the next save no longer reads back.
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
        if (numBytes > 4)
            return 0; // JUCE reads no further and takes 0
        std::uint32_t value = 0;
        for (int i = 0; i < numBytes; ++i)
            value |= static_cast<std::uint32_t>(readByte()) << (8 * i);
        const auto number = static_cast<std::int64_t>(static_cast<std::int32_t>(value));
        // JUCE overflows on the lowest int: it negates the number for a minus sign, and counts an
        // array's elements down from it. Its writer never writes it.
        if (number == std::numeric_limits<std::int32_t>::min())
            lowestInt = true;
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
    bool pastEnd = false;
    bool lowestInt = false;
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

enum class Node
{
    unsafe,
    invalid, // an empty type: the reader returns no tree and its parent stops reading children
    valid
};

// Walks a block the way JUCE's reader reads it, without building anything.
class Walk
{
public:
    Walk(const std::uint8_t* data, std::size_t size) : in(data, size) {}

    bool isSafe()
    {
        return checkTree(0) != Node::unsafe && !in.ranPastEnd() && !in.readLowestInt();
    }

private:
    // Every child, property and array element that a count declares begins with at least one
    // byte of its own: a child may be just its type's terminator, a property an empty name, an
    // element an empty value. So each count must fit in the rest of the block next to the items
    // declared before it and not read yet. Children that a parent never reads (it stops at the
    // first one without a type) stay owed: JUCE has reserved room for them all the same, and
    // siblings declaring the same bytes again would make those reservations grow with the
    // square of the block. Together, the counts of a block add up to no more than its size.
    bool declare(std::int64_t count)
    {
        if (count <= 0)
            return true;
        if (owed + count > static_cast<std::int64_t>(in.remaining()))
            return false;
        owed += count;
        return true;
    }

    // A declared item begins: its first byte is the next one.
    void begin() { --owed; }

    bool checkArray(int depth)
    {
        const auto count = in.readCompressedInt();
        if (!declare(count))
            return false;
        for (std::int64_t i = 0; i < count; ++i)
        {
            begin();
            if (!checkVar(depth + 1) || in.ranPastEnd())
                return false;
        }
        return true;
    }

    bool checkVar(int depth)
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
            return checkArray(depth);
        case markerString:
            return in.skipText(static_cast<std::size_t>(numBytes - 1));
        case markerBinary:
        default:
            in.skip(static_cast<std::size_t>(numBytes - 1));
            return true;
        }
    }

    // JUCE's writer never names a property twice in one node. Its reader would compare the two
    // values, and two empty binary values make it pass null pointers to memcmp.
    bool namesRepeat(std::size_t first)
    {
        const auto from = names.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(from, names.end());
        return std::adjacent_find(from, names.end()) != names.end();
    }

    Node checkTree(int depth)
    {
        if (depth > StateBlockCheck::maximumDepth)
            return Node::unsafe;
        const auto type = in.readText();
        if (type == Cursor::Text::malformed || in.ranPastEnd())
            return Node::unsafe;
        if (type == Cursor::Text::empty)
            return Node::invalid;

        const auto numProperties = in.readCompressedInt();
        if (numProperties < 0)
            return Node::valid; // the reader gives up on this node's content at once
        if (!declare(numProperties))
            return Node::unsafe;
        const auto firstName = names.size();
        for (std::int64_t i = 0; i < numProperties; ++i)
        {
            begin();
            const auto name = in.readText();
            if (name == Cursor::Text::malformed || in.ranPastEnd())
                return Node::unsafe;
            if (name == Cursor::Text::empty)
                continue;
            names.push_back(in.lastText);
            if (!checkVar(depth + 1) || in.ranPastEnd())
                return Node::unsafe;
        }
        const bool repeated = namesRepeat(firstName);
        names.resize(firstName);
        if (repeated)
            return Node::unsafe;

        const auto numChildren = in.readCompressedInt();
        if (!declare(numChildren))
            return Node::unsafe;
        for (std::int64_t i = 0; i < numChildren; ++i)
        {
            begin();
            const auto child = checkTree(depth + 1);
            if (child != Node::valid)
                return child == Node::unsafe ? Node::unsafe : Node::valid;
        }
        return Node::valid;
    }

    Cursor in;
    // The property names of the node being checked.
    std::vector<std::string_view> names;
    // Items declared by the counts read so far and not begun.
    std::int64_t owed = 0;
};
} // namespace

bool StateBlockCheck::isSafeToRead(const void* data, std::size_t size)
{
    if (data == nullptr)
        return false;
    return Walk(static_cast<const std::uint8_t*>(data), size).isSafe();
}
