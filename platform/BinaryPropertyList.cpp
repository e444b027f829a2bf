/*
 * open keeps a pointer to the bytes, so they must stay valid while the layout is used. It reads
 * from the trailer the widths of offsets and object references, the object count, the top object
 * and where the offset table starts, and checks that they fit the buffer. The later calls read
 * through that table and bound every read by offsetTable, so object data is taken only from
 * between the header and the table.
 */
#include "platform/BinaryPropertyList.h"

#include <cstring>

namespace kvl::platform::detail
{
// Bytes {0x01, 0x02} with count 2 give 0x0102, which is 258; a count up to 8 fits the 64-bit
// value.
uint64_t bigEndianNumber (const unsigned char* bytes, unsigned count)
{
    uint64_t value = 0;

    for (unsigned i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];

    return value;
}

bool BinaryPropertyListLayout::open (const unsigned char* bytes, size_t byteCount)
{
    data = bytes;
    size = byteCount;

    // At least one byte must lie between the header and the trailer to hold an object.
    if (size < headerSize + trailerSize + 1 || std::memcmp (data, "bplist00", headerSize) != 0)
        return false;

    const auto* trailer = data + size - trailerSize;
    offsetSize = trailer[6];
    referenceSize = trailer[7];
    objects = bigEndianNumber (trailer + 8, 8);
    top = bigEndianNumber (trailer + 16, 8);
    offsetTable = bigEndianNumber (trailer + 24, 8);

    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8)
        return false;

    // Every object takes at least one byte, so the counts below cannot overflow.
    return objects != 0 && objects <= size && top < objects
           && offsetTable >= headerSize && offsetTable <= size - trailerSize
           && objects * offsetSize <= size - trailerSize - offsetTable;
}

// An offset that points into the header, the offset table or the trailer is refused.
std::optional<uint64_t> BinaryPropertyListLayout::offsetOf (uint64_t object) const
{
    if (object >= objects)
        return std::nullopt;

    const auto offset = bigEndianNumber (data + offsetTable + object * offsetSize, offsetSize);

    if (offset < headerSize || offset >= offsetTable)
        return std::nullopt;

    return offset;
}

// The marker's low four bits are the length, and 0xf means an integer object follows with the real
// length. Its marker must be 0x1n with n at most 3, for 1, 2, 4 or 8 bytes: 0x11 0x01 0x00 gives
// 256 and moves position on by 3.
bool BinaryPropertyListLayout::count (unsigned char marker, uint64_t& position, uint64_t& result) const
{
    result = marker & 0xfu;

    if (result != 0xf)
        return true;

    if (position >= offsetTable)
        return false;

    const auto intMarker = data[position++];
    const auto bytes = 1u << (intMarker & 0xf);

    if ((intMarker >> 4) != 0x1 || (intMarker & 0xf) > 3 || bytes > offsetTable - position)
        return false;

    result = bigEndianNumber (data + position, bytes);
    position += bytes;
    return true;
}

// Division instead of multiplication avoids overflow: with a referenceSize of 2 and perElement 2,
// each element needs 4 bytes before offsetTable.
bool BinaryPropertyListLayout::referencesFit (uint64_t position, uint64_t elements, unsigned perElement) const
{
    return position <= offsetTable && elements <= (offsetTable - position) / (referenceSize * perElement);
}

// Expects referencesFit to have been checked for this position and index; only an object number
// beyond the count is refused here.
std::optional<uint64_t> BinaryPropertyListLayout::referenceAt (uint64_t position, uint64_t index) const
{
    const auto object = bigEndianNumber (data + position + index * referenceSize, referenceSize);

    if (object >= objects)
        return std::nullopt;

    return object;
}
} // namespace kvl::platform::detail
