#pragma once

#include "tools/mac-standins/format/MacArchive.h"

/** Installing a package's payload into the emulated root, shared by the
    system installer and the Installer application. */
namespace kvl::standin
{
/** Writes the payload of package (already read into archive) below the
    emulated root, which stands for the target "/". A package whose
    signature does not verify, or with a payload path that would leave the
    root ("..", absolute, a link entry, or a folder on the way that is a
    symbolic link), fails before anything is written. */
juce::Result installPayload (const juce::File& package, const kvl::macpkg::Archive& archive);
} // namespace kvl::standin
