/*
 * Checks serialised property lists against OQPropertyListLimits without building any values.
 * checkXml scans the text once and keeps a stack of open element names. That stack gives the
 * nesting and lets each closing tag be matched; comments, CDATA sections and processing
 * instructions are skipped. checkBinary reads the 32-byte trailer into a BinaryLayout, then walks
 * the object graph depth first on an explicit stack of Frames. It uses objectOffset, countedAt and
 * containerAt to find each object's references and records per object its height and expanded
 * value count, so an object referenced from many places is examined once.
 */
#include "platform/OQPropertyListGuard.h"

#include <QtEndian>
#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// Always returns false, so checks can end with return fail(...); helpers that return an optional
// call it and then return std::nullopt.
bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

QString tooDeep(const OQPropertyListLimits& limits)
{
    return QStringLiteral("property list nests deeper than %1 levels").arg(limits.maxDepth);
}

// Index just past the next `terminator` at or after `from`, or npos when it never comes.
size_t skipPast(std::string_view text, std::string_view terminator, size_t from)
{
    const size_t found = text.find(terminator, from);
    // Passing npos on ends the caller's scan, since a find that starts at npos finds nothing.
    return found == std::string_view::npos ? found : found + terminator.size();
}

std::string_view tagName(std::string_view tag)
{
    // The name ends at the first blank or '/', so "dict/" gives "dict" and "key attr" gives "key";
    // with neither, the whole tag is the name.
    return tag.substr(0, tag.find_first_of(" \t\r\n/"));
}

// A binary property list as laid out by its trailer.
struct BinaryLayout {
    const uchar* bytes = nullptr;
    quint64 size = 0;
    unsigned offsetSize = 0;
    unsigned refSize = 0;
    quint64 objectCount = 0;
    quint64 topObject = 0;
    quint64 tableOffset = 0;
};

quint64 readBigEndian(const uchar* bytes, unsigned width)
{
    // Reads width bytes, most significant first: bytes 01 2C with width 2 give 300. The caller
    // keeps width at most 8 and the bytes inside the data.
    quint64 value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Where the references of one object start and how many there are (none for scalars); a dictionary lists
// its key references first.
struct Container {
    bool isContainer = false;
    quint64 refsStart = 0;
    quint64 refCount = 0;
    quint64 keyCount = 0;
};

std::optional<quint64> objectOffset(const BinaryLayout& layout, quint64 index, QString* error)
{
    // index is below objectCount, and checkBinary has checked that this many entries fit between
    // tableOffset and the trailer, so the entry read stays in bounds.
    const quint64 offset
        = readBigEndian(layout.bytes + layout.tableOffset + index * layout.offsetSize, layout.offsetSize);
    // An object must lie after the 8-byte header and start inside the data, so that its marker
    // byte can be read.
    if (offset < 8 || offset >= layout.size) {
        fail(error, QStringLiteral("binary property list object offset out of range"));
        return std::nullopt;
    }
    return offset;
}

// The element count of the object at `offset` (in its marker, or in the integer after it) and where its
// elements start.
struct Counted {
    quint64 count = 0;
    quint64 start = 0;
};

std::optional<Counted> countedAt(const BinaryLayout& layout, quint64 offset, QString* error)
{
    // The low nibble of the marker is the count, unless it is 0xF. Then an integer object follows
    // whose marker 0x1n gives a width of 2^n bytes, with n at most 3. For example 0xAF 0x11 0x01
    // 0x2C is a count of 300, with elements starting 4 bytes after the marker.
    const quint64 count = layout.bytes[offset] & 0x0F;
    if (count != 0x0F)
        return Counted { count, offset + 1 };
    const quint64 sizeMarker = offset + 1;
    if (sizeMarker >= layout.size || (layout.bytes[sizeMarker] >> 4) != 0x1 || (layout.bytes[sizeMarker] & 0x0F) > 3) {
        fail(error, QStringLiteral("binary property list object has a malformed size"));
        return std::nullopt;
    }
    const unsigned width = 1u << (layout.bytes[sizeMarker] & 0x0F);
    if (sizeMarker + 1 + width > layout.size) {
        fail(error, QStringLiteral("binary property list object size out of range"));
        return std::nullopt;
    }
    return Counted { readBigEndian(layout.bytes + sizeMarker + 1, width), sizeMarker + 1 + width };
}

// Keys are strings; libplist accepts a key holding a NUL character but then aborts on an assertion when the
// dictionary is read.
bool isValidKey(const BinaryLayout& layout, quint64 index, QString* error)
{
    const auto offset = objectOffset(layout, index, error);
    if (!offset)
        return false;
    // Marker 0x5 is a string of one-byte units and 0x6 a UTF-16 string; any other object used as a
    // key is refused.
    const unsigned kind = layout.bytes[*offset] >> 4;
    if (kind != 0x5 && kind != 0x6)
        return fail(error, QStringLiteral("binary property list has a key that is not a string"));
    const auto text = countedAt(layout, *offset, error);
    if (!text)
        return false;
    const quint64 unitSize = kind == 0x6 ? 2 : 1;
    // Divides instead of multiplying so that a huge count cannot overflow: 10 UTF-16 units with 15
    // bytes left give 10 > 7 and are refused.
    if (text->count > (layout.size - text->start) / unitSize)
        return fail(error, QStringLiteral("binary property list key runs past the end"));
    for (quint64 unit = 0; unit < text->count; ++unit) {
        // A unit is NUL when all of its bytes are zero.
        if (readBigEndian(layout.bytes + text->start + unit * unitSize, unsigned(unitSize)) == 0)
            return fail(error, QStringLiteral("binary property list has a key with a NUL character"));
    }
    return true;
}

std::optional<Container> containerAt(const BinaryLayout& layout, quint64 index, QString* error)
{
    const auto offset = objectOffset(layout, index, error);
    if (!offset)
        return std::nullopt;
    const unsigned kind = layout.bytes[*offset] >> 4;
    // Only markers 0xA to 0xD carry references; any other object is a scalar, returned as an empty
    // Container without error.
    if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD)
        return Container {};
    const auto references = countedAt(layout, *offset, error);
    if (!references)
        return std::nullopt;
    // A dictionary entry holds a key reference and then a value reference, so each entry counts
    // twice.
    const quint64 perEntry = kind == 0xD ? 2 : 1;
    // Division keeps count * perEntry * refSize from overflowing; a dictionary of 4 entries with
    // 2-byte references needs 16 bytes after its count.
    if (references->count > (layout.size - references->start) / (perEntry * layout.refSize)) {
        fail(error, QStringLiteral("binary property list container runs past the end"));
        return std::nullopt;
    }
    return Container { true, references->start, references->count * perEntry, kind == 0xD ? references->count : 0 };
}

}

bool OQPropertyListGuard::checkXml(const QByteArray& data, const OQPropertyListLimits& limits, QString* error)
{
    // The <plist> element and a scalar inside the innermost container come on top of the container nesting.
    const size_t maxElements = size_t(limits.maxDepth) + 2;
    const std::string_view text(data.constData(), size_t(data.size()));
    std::vector<std::string_view> open;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("<!--")) {
            // An unterminated comment, CDATA section or instruction yields npos, which ends the
            // scan.
            pos = skipPast(text, "-->", pos + 4);
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            pos = skipPast(text, "]]>", pos + 9);
            continue;
        }
        if (rest.starts_with("<?")) {
            pos = skipPast(text, "?>", pos + 2);
            continue;
        }
        const size_t close = text.find('>', pos + 1);
        if (close == std::string_view::npos)
            break; // an unterminated tag adds no level; the parser refuses it
        const std::string_view tag = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        // A '<' before the '>' means an earlier '<' was never closed.
        if (tag.find('<') != std::string_view::npos)
            return fail(error, QStringLiteral("property list has malformed markup"));
        if (tag.starts_with('!'))
            continue; // a declaration such as DOCTYPE
        if (tag.starts_with('/')) {
            // Only names are compared, so "</dict >" closes "<dict>".
            if (open.empty() || open.back() != tagName(tag.substr(1)))
                return fail(error, QStringLiteral("property list has a mismatched closing tag"));
            open.pop_back();
            continue;
        }
        // Self-closing elements such as <true/> open no level.
        if (tag.ends_with('/'))
            continue;
        open.push_back(tagName(tag));
        if (open.size() > maxElements)
            return fail(error, tooDeep(limits));
    }
    return true;
}

bool OQPropertyListGuard::checkBinary(const QByteArray& data, const OQPropertyListLimits& limits, QString* error)
{
    constexpr quint64 headerSize = 8;
    constexpr quint64 trailerSize = 32;
    BinaryLayout layout;
    layout.bytes = reinterpret_cast<const uchar*>(data.constData());
    layout.size = quint64(data.size());
    // The smallest length accepted leaves 2 bytes between the 8-byte header and the 32-byte
    // trailer.
    if (layout.size < headerSize + trailerSize + 2)
        return fail(error, QStringLiteral("binary property list is truncated"));
    // In the trailer, bytes 6 and 7 are the two widths. Bytes 8, 16 and 24 start the big-endian
    // object count, top object index and offset-table start.
    const uchar* trailer = layout.bytes + layout.size - trailerSize;
    layout.offsetSize = trailer[6];
    layout.refSize = trailer[7];
    layout.objectCount = qFromBigEndian<quint64>(trailer + 8);
    layout.topObject = qFromBigEndian<quint64>(trailer + 16);
    layout.tableOffset = qFromBigEndian<quint64>(trailer + 24);
    const quint64 tableEnd = layout.size - trailerSize;
    // The offset table must fit between the header and the trailer; dividing rather than
    // multiplying keeps a forged object count from overflowing.
    if (layout.offsetSize < 1 || layout.offsetSize > 8 || layout.refSize < 1 || layout.refSize > 8
        || layout.objectCount == 0 || layout.topObject >= layout.objectCount || layout.tableOffset < headerSize
        || layout.tableOffset > tableEnd || layout.objectCount > (tableEnd - layout.tableOffset) / layout.offsetSize)
        return fail(error, QStringLiteral("binary property list has a malformed trailer"));
    // Each object counts at least once when expanded, so this refuses early without walking the
    // graph.
    if (layout.objectCount > quint64(limits.maxValues))
        return fail(error, QStringLiteral("property list has more than %1 values").arg(limits.maxValues));

    // Depth-first walk from the top object computing, once per object, its nesting and its value count
    // once every reference is expanded. Counts saturate just above the limit.
    constexpr quint32 unvisited = 0;
    // values holds each object's state: unvisited (0), visiting (on the stack) or its finished
    // expanded count. valueCap keeps finished counts below visiting, so a saturated count is never
    // taken for a cycle; with maxValues 4194304, valueCap is 4194305.
    constexpr quint32 visiting = std::numeric_limits<quint32>::max();
    const quint64 valueCap = std::min<quint64>(quint64(limits.maxValues) + 1, visiting - 1);
    std::vector<quint32> values(layout.objectCount, unvisited);
    // Container nesting of each finished object: 0 for a scalar, 1 for an empty container,
    // otherwise one more than its highest child.
    std::vector<quint16> heights(layout.objectCount, 0);
    struct Frame {
        quint64 index;
        Container container;
        quint64 nextRef = 0;
        quint64 valueSum = 1;
        quint16 childHeight = 0;
    };
    std::vector<Frame> stack;

    // Returns false on error; pushes a frame for a container not yet visited.
    const auto enter = [&](quint64 index) -> bool {
        // Reaching an object that is still on the stack means a reference cycle.
        if (values[index] == visiting)
            return fail(error, QStringLiteral("binary property list contains itself"));
        // A finished object is left to the caller, which folds in its totals.
        if (values[index] != unvisited)
            return true;
        const auto container = containerAt(layout, index, error);
        if (!container)
            return false;
        // stack.size() containers are open above this one, so entering it at size maxDepth would
        // make maxDepth + 1 levels. With maxDepth 2, a dictionary inside an array inside a
        // dictionary is refused.
        if (container->isContainer && stack.size() >= size_t(limits.maxDepth))
            return fail(error, tooDeep(limits));
        // Scalars and empty containers finish at once with a count of 1 and push nothing; the
        // caller sees this as an unchanged stack.
        if (container->refCount == 0) {
            values[index] = 1;
            heights[index] = container->isContainer ? 1 : 0;
            return true;
        }
        values[index] = visiting;
        stack.push_back(Frame { index, *container });
        return true;
    };

    if (!enter(layout.topObject))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // All references have been followed: the totals are recorded, the frame is popped and the
        // totals are added to the parent.
        if (frame.nextRef == frame.container.refCount) {
            const quint64 index = frame.index;
            values[index] = quint32(std::min(frame.valueSum, valueCap));
            heights[index] = quint16(frame.childHeight + 1);
            stack.pop_back();
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.valueSum = std::min(parent.valueSum + values[index], valueCap);
                parent.childHeight = std::max(parent.childHeight, heights[index]);
            }
            continue;
        }
        // This stays in bounds because containerAt checked that refCount references fit after
        // refsStart.
        const quint64 child
            = readBigEndian(layout.bytes + frame.container.refsStart + frame.nextRef * layout.refSize, layout.refSize);
        const bool isKey = frame.nextRef < frame.container.keyCount;
        ++frame.nextRef;
        if (child >= layout.objectCount)
            return fail(error, QStringLiteral("binary property list references a missing object"));
        // The first keyCount references of a dictionary are its keys.
        if (isKey && !isValidKey(layout, child, error))
            return false;
        const size_t depthBefore = stack.size();
        if (!enter(child))
            return false;
        // An unchanged stack means the child was finished earlier, is a scalar or is empty. Its
        // height on top of the current depth must still fit: a shared array of height 3 reached
        // with 126 frames open and maxDepth 128 is refused.
        if (stack.size() == depthBefore) {
            // Already known: fold its totals in at once.
            if (stack.size() + heights[child] > size_t(limits.maxDepth))
                return fail(error, tooDeep(limits));
            Frame& current = stack.back();
            current.valueSum = std::min(current.valueSum + values[child], valueCap);
            current.childHeight = std::max(current.childHeight, heights[child]);
        }
    }
    // Sums saturate at valueCap, so a top count above maxValues shows that expansion would pass
    // the limit; a scalar top object counts as 1.
    if (values[layout.topObject] > quint64(limits.maxValues))
        return fail(error, QStringLiteral("property list has more than %1 values").arg(limits.maxValues));
    return true;
}
