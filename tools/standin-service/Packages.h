#pragma once

#include "Fixtures.h"

#include <optional>
#include <vector>

/** The installer packages the service hands out, as files in the state's
    "packages" folder, served under /downloads/<file name>.

    A package described in packages.json whose file is missing is made as a
    placeholder: a marker line, the description, then deterministic filler
    bytes up to the described size. A file that is not such a placeholder
    (a real package put there by hand or built from its description) is
    served as it is and never overwritten. */
namespace kvl::standin
{
class PackageShelf
{
public:
    explicit PackageShelf (juce::File folder);

    /** Makes the placeholders that are missing or no longer match their
        description. */
    juce::Result prepare (const std::vector<PackageDescription>& packages);

    /** The file to serve for a download name; empty for a name that is
        not a safe package file name or names no file. */
    std::optional<juce::File> find (const std::string& filename) const;

    const juce::File& folder() const { return shelf; }

private:
    const juce::File shelf;
};

/** The packages offered for a product on a platform, in fixture order. */
std::vector<const PackageDescription*> packagesFor (const Fixtures& fixtures, const std::string& slug, const std::string& platform);
} // namespace kvl::standin
