#include "plus/ThumbnailImage.h"

#include "plus/ThumbnailCheck.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace kvl::plus
{
namespace
{
    /** libjpeg's error manager and the place its errors jump back to. */
    struct Failure
    {
        jpeg_error_mgr manager; // first, so that libjpeg's pointer to it is one to the whole
        std::jmp_buf jump;
    };

    /** Everything the decoding changes, kept outside the function that calls
        setjmp, so that none of it is left indeterminate by a jump. */
    struct Decoding
    {
        jpeg_decompress_struct info {};
        jpeg_source_mgr source {};
        Failure failure {};
        std::vector<JSAMPLE> pixels;
        int width = 0, height = 0, channels = 0;
    };

    [[noreturn]] void fail (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<Failure*> (info->err)->jump, 1);
    }

    void onMessage (j_common_ptr info, int level)
    {
        if (level < 0) // a warning: the data is corrupt
            fail (info);
    }

    void noMessage (j_common_ptr) {}
    void noFormat (j_common_ptr, char*) {}
    void noSourceStep (j_decompress_ptr) {}

    // Every byte is in the buffer from the start: libjpeg asking for more
    // means the image ends early.
    boolean moreData (j_decompress_ptr info)
    {
        fail (reinterpret_cast<j_common_ptr> (info));
    }

    void skipData (j_decompress_ptr info, long count)
    {
        if (count <= 0)
            return;

        if ((unsigned long) count > info->src->bytes_in_buffer)
            fail (reinterpret_cast<j_common_ptr> (info));

        info->src->next_input_byte += count;
        info->src->bytes_in_buffer -= (size_t) count;
    }

    /** Decodes into d.pixels (rows of RGB or grey samples); false after any
        error. Holds no object with a destructor while libjpeg runs, since an
        error leaves libjpeg by a jump. */
    bool decodePixels (Decoding& d, const std::vector<char>& bytes)
    {
        auto& errors = d.failure.manager;
        errors.error_exit = fail;
        errors.emit_message = onMessage;
        errors.output_message = noMessage;
        errors.format_message = noFormat;
        errors.reset_error_mgr = noMessage;
        d.info.err = &errors;

        if (setjmp (d.failure.jump) != 0)
            return false;

        jpeg_create_decompress (&d.info);

        d.source.next_input_byte = reinterpret_cast<const JOCTET*> (bytes.data());
        d.source.bytes_in_buffer = bytes.size();
        d.source.init_source = noSourceStep;
        d.source.fill_input_buffer = moreData;
        d.source.skip_input_data = skipData;
        d.source.resync_to_restart = jpeg_resync_to_restart;
        d.source.term_source = noSourceStep;
        d.info.src = &d.source;

        if (jpeg_read_header (&d.info, TRUE) != JPEG_HEADER_OK)
            return false;

        d.info.out_color_space = d.info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_calc_output_dimensions (&d.info);

        if (d.info.output_width < 1 || d.info.output_width > largestThumbnailWidth || d.info.output_height < 1
            || d.info.output_height > largestThumbnailHeight)
            return false;

        d.width = (int) d.info.output_width;
        d.height = (int) d.info.output_height;
        d.channels = d.info.output_components;
        d.pixels.resize ((size_t) d.width * (size_t) d.height * (size_t) d.channels);

        if (! jpeg_start_decompress (&d.info))
            return false;

        while (d.info.output_scanline < d.info.output_height)
        {
            JSAMPROW row = d.pixels.data() + (size_t) d.info.output_scanline * (size_t) d.width * (size_t) d.channels;

            if (jpeg_read_scanlines (&d.info, &row, 1) != 1)
                return false;
        }

        return true;
    }
} // namespace

juce::Image decodeThumbnail (const std::vector<char>& bytes)
{
    if (! safeThumbnail (bytes))
        return {};

    Decoding d;
    const auto decoded = decodePixels (d, bytes);
    jpeg_destroy_decompress (&d.info);

    if (! decoded || (d.channels != 1 && d.channels != 3))
        return {};

    juce::Image image (juce::Image::RGB, d.width, d.height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    const auto* sample = d.pixels.data();

    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x, sample += d.channels)
            out.setPixelColour (x, y, d.channels == 3 ? juce::Colour (sample[0], sample[1], sample[2]) : juce::Colour (sample[0], sample[0], sample[0]));

    return image;
}
} // namespace kvl::plus
