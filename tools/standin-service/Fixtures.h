#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

/** The seed data the service answers from, read once at start from the JSON
    documents in the fixtures folder (accounts.json, products.json,
    packages.json, club.json) and checked there, so that every answer built
    from it is one the program accepts. */
namespace kvl::standin
{
/** The platform words the service knows ("macos", "windows"). */
const std::vector<std::string>& knownPlatforms();

bool isKnownPlatform (const std::string& platform);

struct Account
{
    std::string email; ///< lower case; the account's key
    std::string username;
    std::string displayName;
    std::string passwordHash; ///< see PasswordHash.h
    std::vector<std::string> owned; ///< slugs bought, in library order
    std::string club; ///< "none", "club" or "plus"

    /** False for an account of an older service that has no password
        sign-in: /auth/login answers 404 for it. */
    bool passwordSignIn = true;

    /** False for an account whose sign-in answer carries a token that is
        no session, which the program must refuse and revoke. */
    bool validSessionAnswer = true;
};

struct Product
{
    std::string slug, name, kind, currentVersion, includedWith, releaseNotes;
    std::map<std::string, std::string> versions; ///< platform word to version
    std::vector<std::string> highlights;
};

/** One installer package on the service's shelf. The fixture object itself
    is kept whole: packages built from a "build" description read more of it
    (PackageRecipe.h). */
struct PackageDescription
{
    std::string product, platform, version, filename;

    /** The described size until the shelf is prepared, then the size of the
        file served. */
    juce::int64 size = 0;

    /** True when the described size is what the file must have; false when
        a built package keeps its natural size. */
    bool sizeGiven = false;

    /** False for packages that are only served, not listed in downloads
        answers (unless a test switch offers them). */
    bool offered = true;

    juce::var fixture;
};

struct ClubPlan
{
    std::vector<std::string> products;
    juce::var exclusiveContent; ///< array of objects with "name"
};

struct Fixtures
{
    std::vector<Account> accounts;
    std::vector<Product> products;
    std::vector<PackageDescription> packages;
    juce::var prices; ///< the "plans" array of /club/prices
    std::map<std::string, ClubPlan> plans;

    /** By e-mail (letter case ignored) or user name. */
    const Account* findAccount (const juce::String& identifier) const;
    const Account* findAccountByEmail (const std::string& email) const;
    const Product* findProduct (const std::string& slug) const;
    const ClubPlan* planOf (const Account& account) const;
};

/** Reads and checks the four documents; the failure names the document
    and what is wrong with it. */
juce::Result loadFixtures (const juce::File& folder, Fixtures& fixtures);

/** A product slug as the program accepts it: lower-case letters, digits,
    "-" and "_". */
bool isValidSlug (const std::string& slug);

/** A package file name that is safe to serve and to save: letters,
    digits, " ", ".", "-", "_", "(", ")", at most 180 characters, not
    starting with ".". */
bool isSafePackageFilename (const std::string& filename);
} // namespace kvl::standin
