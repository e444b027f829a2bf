#pragma once

#include "tools/mac-standins/format/SigningKeys.h"

#include <juce_core/juce_core.h>

/** The service's own signing keys, made once and kept in the state folder:
    one signs the installer packages it hands out (what Gatekeeper checks),
    the other code-signs the bundles inside them (what codesign checks). An
    emulated Mac trusts their public halves, "installer-key.pub" and
    "codesign-key.pub", through kvl-prepare-root. */
namespace kvl::standin
{
struct ServiceKeys
{
    macpkg::SigningKey installer;
    macpkg::SigningKey codeSigning;
};

/** Reads both keys from the state folder ("<name>.seed", owner-only), making
    any that is missing or unreadable, and (re)writes their ".pub" files. */
juce::Result prepareServiceKeys (const juce::File& stateFolder, ServiceKeys& keys);
} // namespace kvl::standin
