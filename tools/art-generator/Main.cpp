/*
 * A command-line tool that renders the logo, the icon and one box picture per design, writes each
 * as a PNG into the resources folder, and can optionally write a contact sheet. Arguments are
 * parsed before anything is drawn. Each image goes through writeAndCheck, which encodes it, writes
 * it, reads it back and decodes it again. The first failure stops the run with exit code 1. The
 * box images are collected into SheetPictures as they are written, so the contact sheet is drawn
 * last from the same images.
 */
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "tools/art-generator/BoxDesigns.h"
#include "tools/art-generator/ContactSheet.h"
#include "tools/art-generator/Icon.h"
#include "tools/art-generator/Logo.h"

// Writes the program's pictures into a resources folder:
//   kvl-art-generator <resources folder> [--contact-sheet <file.png>]
// Every file is decoded again after writing, the way the program loads it, so
// a picture the program could not show fails the run.

namespace
{
juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryBlock bytes;
    // The false flag makes the stream write into bytes from the start rather than append to it.
    juce::MemoryOutputStream stream (bytes, false);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    // Flushes the stream so every encoded byte is in the block before it is returned.
    stream.flush();
    return bytes;
}

juce::Result writeAndCheck (const juce::Image& image, const juce::File& file)
{
    const auto bytes = encodePng (image);

    // Creates the parent directory first, so a missing "boxes" subfolder is created on the first
    // box. The write replaces any existing file.
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    juce::MemoryBlock written;

    if (! file.loadFileAsData (written))
        return juce::Result::fail ("cannot read back " + file.getFullPathName());

    // Decodes from the bytes that were actually on disk, not from the in-memory encoding, so a bad
    // write also fails the check.
    const auto decoded = juce::ImageCache::getFromMemory (written.getData(), static_cast<int> (written.getSize()));

    // A picture counts as shown correctly only if it decodes, keeps its size, and keeps or lacks
    // an alpha channel just as the drawn image did.
    if (! decoded.isValid() || decoded.getBounds() != image.getBounds() || decoded.hasAlphaChannel() != image.hasAlphaChannel())
        return juce::Result::fail ("the framework does not decode " + file.getFullPathName() + " as written");

    std::cout << file.getFileName() << "  " << decoded.getWidth() << " x " << decoded.getHeight() << "  " << written.getSize() << " bytes" << std::endl;
    return juce::Result::ok();
}

int fail (const juce::String& message)
{
    std::cerr << "kvl-art-generator: " << message << std::endl;
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    juce::File sheetFile;
    // Only the first occurrence of the option is taken, together with the argument after it.
    const auto sheetOption = args.indexOf ("--contact-sheet");

    if (sheetOption >= 0)
    {
        if (sheetOption + 1 >= args.size())
            return fail ("--contact-sheet needs a file name");

        sheetFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[sheetOption + 1]);
        // Removes the option and its file name, so exactly one argument, the resources folder,
        // must remain.
        args.removeRange (sheetOption, 2);
    }

    if (args.size() != 1)
        return fail ("usage: kvl-art-generator <resources folder> [--contact-sheet <file.png>]");

    const auto resources = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    // The boxes start empty and are filled by the loop below as each box is drawn.
    kvl::art::SheetPictures pictures { kvl::art::drawVendorLogo(), kvl::art::drawIconArt(), {} };

    for (const auto& [image, name] : { std::pair (pictures.logo, "TAVRIN-Software-Transparent-Logo.png"), std::pair (pictures.icon, "KVL-Software-Center-Icon.png") })
        if (const auto result = writeAndCheck (image, resources.getChildFile (name)); result.failed())
            return fail (result.getErrorMessage());

    for (const auto& design : kvl::art::boxDesigns())
    {
        pictures.boxes.push_back (kvl::art::drawProductBox (design));

        // Box pictures go into a "boxes" subfolder under the name each design gives.
        if (const auto result = writeAndCheck (pictures.boxes.back(), resources.getChildFile ("boxes").getChildFile (design.fileName)); result.failed())
            return fail (result.getErrorMessage());
    }

    // A default File means the option was not given, so no sheet is drawn.
    if (sheetFile != juce::File())
        if (const auto result = writeAndCheck (kvl::art::drawContactSheet (pictures), sheetFile); result.failed())
            return fail (result.getErrorMessage());

    return 0;
}
