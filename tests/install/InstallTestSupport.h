#pragma once

#include "tests/support/TemporaryRoot.h"
#include "tools/mac-standins/format/MacArchive.h"
#include "tools/mac-standins/format/SigningKeys.h"

#include <juce_core/juce_core.h>

namespace kvl::test
{
/** An executable "/bin/sh" script named name in folder. */
juce::File writeScript (const juce::File& folder, const juce::String& name, const juce::String& body);

/** An installer package that installs the VST3 plug-in "<name>.vst3" into
    "/Library/Audio/Plug-Ins/VST3" (Info.plist and executable). */
kvl::macpkg::Description plugInPackage (const juce::String& name);

/** A disk image holding the given files at its top level. */
kvl::macpkg::Description diskImageHolding (const juce::Array<juce::File>& files);

/** Writes an archive; the test fails when that does not work. */
juce::File saveArchive (const kvl::macpkg::Description& description, const juce::File& target, const juce::String& seedHex = {});

/** A prepared emulated Mac: a temporary root with the stand-ins of this
    build and one trusted installer-signing key. */
class EmulatedMac
{
public:
    EmulatedMac();

    /** Where test packages are placed (a downloads folder in the user's home). */
    juce::File downloads() const;

    /** Sets the administrator prompt's answer ("dismiss", "hang"); empty approves. */
    void setPrompt (const juce::String& answer) const;

    /** The executable of a plug-in installed by plugInPackage(name). */
    juce::File installedPlugIn (const juce::String& name) const;

    /** The mount point folders left in "/private/tmp". */
    juce::Array<juce::File> mountPoints() const;

    /** The work folders created beside the packages in downloads(). */
    juce::Array<juce::File> workFolders() const;

    TemporaryRoot root;
    kvl::macpkg::SigningKey trustedKey;
    juce::Result prepared { juce::Result::ok() };
};
} // namespace kvl::test
