#pragma once

#include "Fixtures.h"
#include "ServiceKeys.h"
#include "catalog/Catalog.h"

#include <optional>
#include <vector>

/** The installer packages the service hands out, as files in the state's
    "packages" folder, served under /downloads/<file name>.

    A package whose description has a "build" member (PackageRecipe.h) is a
    real package, built at start when it is missing or its recipe, the
    program's catalog entry or the service's keys changed. Any other package
    is a placeholder: a marker line, the description, then deterministic
    filler bytes up to the described size. A file of the shelf that is
    neither (a package put there by hand) is served as it is and never
    overwritten. */
namespace kvl::standin
{
class PackageShelf
{
public:
    explicit PackageShelf (juce::File folder);

    /** Builds the packages and makes the placeholders that are missing or
        out of date, then sets every description's size to that of its file.
        The failure names the package. */
    juce::Result prepare (std::vector<PackageDescription>& packages, const ServiceKeys& keys, const std::vector<kvl::Product>& catalog);

    /** The file to serve for a download name; empty for a name that is
        not a safe package file name or names no file. */
    std::optional<juce::File> find (const std::string& filename) const;

    const juce::File& folder() const { return shelf; }

private:
    const juce::File shelf;
};

/** The packages a downloads answer lists for a product on a platform: the
    offered ones in fixture order, after `first` (a package that a test switch
    offers, when not empty). */
/** The name of the test switch that offers a package of a product on a
    platform first (TestFaults::setSwitch). */
std::string offerSwitch (const std::string& slug, const std::string& platform);

std::vector<const PackageDescription*> packagesFor (const Fixtures& fixtures, const std::string& slug, const std::string& platform, const std::string& first = {});
} // namespace kvl::standin
