/*
 * Builds JPEG byte streams by hand and checks how the thumbnail screen and decoder judge them.
 * `append` feeds `segment`, and `frame` supplies a frame header's payload; `join` strings these
 * parts together, so `jpeg` lays out start of image, JFIF APP0, a table segment, a frame header
 * and a made-up scan. `safeThumbnail` is tested on frame size, on which markers count as frame
 * headers, on its marker walk and on byte count. `decodeThumbnail` is tested on a real JPEG made
 * by the framework's writer, and on bytes that must give no image.
 */
#include "plus/ThumbnailCheck.h"
#include "plus/ThumbnailImage.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{
using Bytes = std::vector<char>;

// Each value is cast to char, so only its low 8 bits are stored; callers pass bytes as ints so
// that 0xFF needs no cast.
void append (Bytes& bytes, std::initializer_list<int> values)
{
    for (auto value : values)
        bytes.push_back ((char) value);
}

/** A marker segment: 0xFF, the marker, the length (counting itself) and the payload. */
Bytes segment (int marker, const Bytes& payload)
{
    Bytes bytes;
    // The two length bytes count themselves: APP0's 14-byte payload gives 16, written big-endian
    // as 0x00 0x10.
    const auto length = (int) payload.size() + 2;
    append (bytes, { 0xFF, marker, length >> 8, length & 0xFF });
    bytes.insert (bytes.end(), payload.begin(), payload.end());
    return bytes;
}

/** A baseline frame header's payload: precision, height, width, one component. */
Bytes frame (int width, int height)
{
    Bytes payload;
    // Nine bytes: precision 8, height then width big-endian, a count of 1 component, then that
    // component's id, sampling 0x11 and table 0. For 640 x 360 the height bytes are 0x01 0x68 and
    // the width bytes are 0x02 0x80.
    append (payload, { 8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 1, 1, 0x11, 0 });
    return payload;
}

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes bytes;

    for (const auto& part : parts)
        bytes.insert (bytes.end(), part.begin(), part.end());

    return bytes;
}

// The start-of-image marker, which the screen needs first: the "no start-of-image marker" case is
// refused.
const Bytes start { (char) 0xFF, (char) 0xD8 };
const Bytes app0 = segment (0xE0, { 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0 });
// A 0xC4 segment of 20 zero bytes, so the walk must step over a segment it does not read.
const Bytes table = segment (0xC4, Bytes (20, 0));
// A scan header, 32 filler bytes of 0x55 and the end-of-image marker: enough for the walk, but "a
// made-up scan" shows that it does not decode.
const Bytes scan = join ({ segment (0xDA, { 1, 1, 0, 0, 63, 0 }), Bytes (32, 0x55), { (char) 0xFF, (char) 0xD9 } });

// `sofMarker` lets the same layout carry any marker from 0xC0 to 0xCF in the frame header's place.
Bytes jpeg (int width, int height, int sofMarker = 0xC0)
{
    return join ({ start, app0, table, segment (sofMarker, frame (width, height)), scan });
}

/** A real JPEG of a left-to-right gradient from red to blue, by the framework's writer. */
Bytes encoded (int width, int height)
{
    // Cleared to black (the `true`), then filled with a horizontal gradient, so the colours at the
    // left and right edges are known.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::red, 0, 0, juce::Colours::blue, (float) width, 0, false));
    g.fillAll();

    juce::JPEGImageFormat format;
    format.setQuality (0.9f);
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return Bytes (static_cast<const char*> (out.getData()), static_cast<const char*> (out.getData()) + out.getDataSize());
}
} // namespace

// From the cases, both dimensions must lie in 1..1280 wide and 1..720 high, inclusive at each end.
// 65535 is the largest size the two-byte fields can hold.
TEST (SafeThumbnail, FrameSizeLimits)
{
    const std::tuple<int, int, bool> cases[] {
        { 1280, 720, true },
        { 1, 1, true },
        { 480, 270, true },
        { 1281, 720, false },
        { 1280, 721, false },
        { 0, 720, false },
        { 1280, 0, false },
        { 65535, 65535, false },
    };

    for (const auto& [width, height, expected] : cases)
        EXPECT_EQ (kvl::plus::safeThumbnail (jpeg (width, height)), expected) << width << " x " << height;
}

TEST (SafeThumbnail, EveryStartOfFrameMarkerButTheTableMarkers)
{
    // Sixteen markers, of which 13 are expected to count as frame headers.
    for (int marker = 0xC0; marker <= 0xCF; ++marker)
    {
        // C4, C8 and CC are ordinary segments: with no frame header after
        // them the walk reaches the scan and refuses.
        const auto isFrame = marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        EXPECT_EQ (kvl::plus::safeThumbnail (jpeg (640, 360, marker)), isFrame) << std::hex << marker;
    }
}

TEST (SafeThumbnail, MarkerWalk)
{
    // Runs of 0xFF may pad before a marker, and restart markers and 0x01 stand alone with no
    // length; the cases show the walk accepts both.
    const auto sof = segment (0xC0, frame (640, 360));
    const Bytes fill { (char) 0xFF, (char) 0xFF, (char) 0xFF };
    const Bytes restart { (char) 0xFF, (char) 0xD3 };
    const Bytes temporary { (char) 0xFF, 0x01 };

    struct Case
    {
        const char* what;
        Bytes bytes;
        bool expected;
    };

    // Byte 3 is the low length byte, and the high byte stays 0, so the length reads 1.
    auto shortSegment = segment (0xE1, Bytes (10, 0));
    shortSegment[3] = 1; // a length below 2

    // A length of 100 where only 10 payload bytes follow.
    auto overlong = segment (0xE1, Bytes (10, 0));
    overlong[3] = 100; // runs past the end of the data

    // A 5-byte payload gives a length of 7, one short of the 8 that precision, height, width and
    // component count take with the length itself.
    auto shortFrame = segment (0xC0, { 8, 0, 10, 0, 10 });

    // Each case holds a description, the bytes and the expected verdict. The refusals show that
    // the walk gives up at a scan or an end-of-image marker, and on any byte other than 0xFF where
    // a marker belongs.
    const Case cases[] {
        { "fill bytes before a marker", join ({ start, app0, fill, sof, scan }), true },
        { "markers without a length before the frame", join ({ start, restart, temporary, app0, sof, scan }), true },
        { "frame header after the first scan", join ({ start, app0, scan, sof, scan }), false },
        { "end of image before the frame", join ({ start, app0, { (char) 0xFF, (char) 0xD9 }, sof, scan }), false },
        { "no frame header at all", join ({ start, app0, table, Bytes (8, 0x11) }), false },
        { "a byte other than 0xFF where a marker belongs", join ({ start, { 0x00 }, app0, sof, scan }), false },
        { "segment length below 2", join ({ start, shortSegment, sof, scan }), false },
        { "segment running past the end", join ({ start, app0, overlong }), false },
        { "frame header shorter than 8", join ({ start, app0, shortFrame, scan }), false },
        { "fill bytes up to the end", join ({ start, app0, Bytes (16, (char) 0xFF) }), false },
        { "length bytes beyond the data", join ({ start, app0, { (char) 0xFF, (char) 0xFF, (char) 0xFF, (char) 0xE0 } }), false },
        { "frame header cut short", join ({ start, app0, Bytes (sof.begin(), sof.begin() + 8) }), false },
        { "fewer than 4 bytes after a segment", join ({ start, app0, { (char) 0xFF, (char) 0xC0, 0 } }), false },
        { "no start-of-image marker", join ({ app0, sof, scan }), false },
        { "a PNG", { (char) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0, 0, 1, 0 }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kvl::plus::safeThumbnail (c.bytes), c.expected) << c.what;
}

// The cap is 1048576 bytes inclusive. `resize` pads with zeros after the end-of-image marker.
TEST (SafeThumbnail, ByteCountLimits)
{
    // The walk stops at the frame header, so whatever follows only counts
    // towards the size.
    const auto sized = [] (size_t size)
    {
        auto bytes = jpeg (640, 360);
        bytes.resize (size, 0);
        return bytes;
    };

    EXPECT_TRUE (kvl::plus::safeThumbnail (sized (1048576)));
    EXPECT_FALSE (kvl::plus::safeThumbnail (sized (1048577)));

    // 2 bytes of start of image, then marker, length 8, precision 8, height 1, width 1 and 1
    // component: 12 bytes. Dropping the last byte cuts the header short, so it is refused.
    const auto smallest = join ({ start, { (char) 0xFF, (char) 0xC0, 0, 8, 8, 0, 1, 0, 1, 1 } });
    ASSERT_EQ (smallest.size(), 12u);
    EXPECT_TRUE (kvl::plus::safeThumbnail (smallest));
    EXPECT_FALSE (kvl::plus::safeThumbnail (Bytes (smallest.begin(), smallest.end() - 1)));
    EXPECT_FALSE (kvl::plus::safeThumbnail ({}));
}

TEST (ThumbnailImage, DecodesARealJpegInItsSizeAndColours)
{
    // 64 x 36 pixels. The sampled points sit one pixel in from each side on the middle row, and
    // the loose thresholds allow for JPEG's loss.
    const auto image = kvl::plus::decodeThumbnail (encoded (64, 36));

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 64);
    EXPECT_EQ (image.getHeight(), 36);

    const auto left = image.getPixelAt (1, 18);
    const auto right = image.getPixelAt (62, 18);
    EXPECT_GT (left.getRed(), 200);
    EXPECT_LT (left.getBlue(), 60);
    EXPECT_GT (right.getBlue(), 200);
    EXPECT_LT (right.getRed(), 60);
}

TEST (ThumbnailImage, BytesThatDoNotDecodeCleanlyGiveNoImage)
{
    // 16 code-length counts of 255: 4080 values, where a table holds 256.
    // libjpeg stops with an error, and must not be let go on reading them.
    Bytes oversizedTable { 0x00 };
    oversizedTable.insert (oversizedTable.end(), 16, (char) 0xFF);
    oversizedTable.insert (oversizedTable.end(), 4080, 0x41);

    const auto real = encoded (64, 36);

    struct Case
    {
        const char* what;
        Bytes bytes;
    };

    const Case cases[] {
        { "a Huffman table of more than 256 values", join ({ start, segment (0xC4, oversizedTable), segment (0xC0, frame (16, 16)), scan }) },
        { "a made-up scan", jpeg (16, 16) },
        { "a real JPEG cut in its scan", Bytes (real.begin(), real.begin() + (long) real.size() / 2) },
        { "a real JPEG wider than the screening allows", encoded (1281, 8) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (kvl::plus::decodeThumbnail (c.bytes).isValid()) << c.what;
}
