#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kvl::platform::detail
{
/** The frame of a binary property list ("bplist00"): the trailer at its
    end, the offset table it names, and the objects before that table.
    Every offset, count and reference it hands out has been checked to lie
    inside the file, so its users read objects without further arithmetic
    on outside numbers. The bytes must outlive it. */
class BinaryPropertyListLayout
{
public:
    /** False when the bytes are no binary property list whose header,
        trailer and offset table fit inside them. */
    bool open (const unsigned char* bytes, size_t byteCount);

    uint64_t topObject() const { return top; }

    /** Where an object's marker byte lies; nothing when the offset table
        points outside the objects. */
    std::optional<uint64_t> offsetOf (uint64_t object) const;

    unsigned char byteAt (uint64_t position) const { return data[position]; }
    const unsigned char* bytesAt (uint64_t position) const { return data + position; }

    /** The first byte after the objects: no object's content reaches it. */
    uint64_t objectsEnd() const { return offsetTable; }

    /** The element count of the container, text or data object whose marker
        lies just before position: the marker's low four bits, or the integer
        object that follows when they are all set, position then moving past
        it. False when that integer is malformed or cut. */
    bool count (unsigned char marker, uint64_t& position, uint64_t& result) const;

    /** Whether `elements` groups of `perElement` object references (2 for
        a dictionary's key and value), starting at position, fit before the
        offset table. */
    bool referencesFit (uint64_t position, uint64_t elements, unsigned perElement) const;

    /** The object named by the index-th reference at position (within what
        referencesFit allowed); nothing when it names no object. */
    std::optional<uint64_t> referenceAt (uint64_t position, uint64_t index) const;

private:
    static constexpr size_t headerSize = 8;
    static constexpr size_t trailerSize = 32;

    const unsigned char* data = nullptr;
    size_t size = 0;
    unsigned offsetSize = 0;
    unsigned referenceSize = 0;
    uint64_t objects = 0;
    uint64_t top = 0;
    uint64_t offsetTable = 0;
};

/** The big-endian number in count bytes (at most 8). */
uint64_t bigEndianNumber (const unsigned char* bytes, unsigned count);
} // namespace kvl::platform::detail
