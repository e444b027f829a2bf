/*
 * Reads the four fixture documents into one Fixtures value and checks each entry as it is read.
 * loadFixtures parses each file into a juce::var and hands it to a reader. The reader copies
 * members into Account, Product, PackageDescription or ClubPlan records and stops at the first bad
 * entry, with a message that names the document. The readers share the Fixtures being filled and
 * look up earlier results through findProduct, findAccount and plans. So products must be read
 * first, then packages and club, then accounts. The free functions that check slugs, platforms and
 * file names are also declared for other code.
 */
#include "Fixtures.h"

#include "PasswordHash.h"

#include <algorithm>
#include <set>

namespace kvl::standin
{
namespace
{
    // A missing member reads as an empty string, and a non-string one as its text form, so the
    // number 3 gives "3".
    std::string text (const juce::var& object, const char* key)
    {
        return object.getProperty (key, {}).toString().toStdString();
    }

    // Anything but an array, including a missing member, gives an empty list. Each element is
    // taken by its text form.
    std::vector<std::string> strings (const juce::var& value)
    {
        std::vector<std::string> result;

        if (const auto* array = value.getArray())
            for (const auto& element : *array)
                result.push_back (element.toString().toStdString());

        return result;
    }

    bool isVersion (const std::string& version)
    {
        juce::StringArray parts;
        parts.addTokens (juce::String (version), ".", {});

        if (parts.size() < 2 || parts.size() > 4)
            return false;

        for (const auto& part : parts)
            if (part.isEmpty() || ! part.containsOnly ("0123456789"))
                return false;

        return true;
    }

    // Each failure names the file: a missing file, text that is not JSON, or JSON whose top level
    // is not an object.
    juce::Result readDocument (const juce::File& file, juce::var& document)
    {
        if (! file.existsAsFile())
            return juce::Result::fail (file.getFullPathName() + " is missing");

        auto parsed = juce::JSON::parse (file.loadFileAsString(), document);

        if (parsed.failed())
            return juce::Result::fail (file.getFileName() + ": " + parsed.getErrorMessage());

        if (! document.isObject())
            return juce::Result::fail (file.getFileName() + ": the top level must be an object");

        return juce::Result::ok();
    }

    juce::Result fail (const char* document, const juce::String& problem)
    {
        return juce::Result::fail (juce::String (document) + ": " + problem);
    }

    juce::Result readProducts (const juce::var& document, Fixtures& fixtures)
    {
        const auto* array = document["products"].getArray();

        if (array == nullptr)
            return fail ("products.json", "\"products\" must be an array");

        for (const auto& element : *array)
        {
            Product product;
            product.slug = text (element, "slug");
            product.name = text (element, "name");
            product.kind = text (element, "kind");
            product.currentVersion = text (element, "current_version");
            product.includedWith = text (element, "included_with");
            product.releaseNotes = text (element, "release_notes");
            product.highlights = strings (element["update_highlights"]);

            // versions maps a platform word to a version, as in {"macos": "2.1.0"}. A missing or
            // non-object member leaves it empty.
            if (auto* versions = element["versions"].getDynamicObject())
                for (const auto& property : versions->getProperties())
                    product.versions[property.name.toString().toStdString()] = property.value.toString().toStdString();

            // The repeat check runs before push_back, so findProduct sees only entries already
            // accepted. A second entry with the same slug fails when it is reached.
            if (! isValidSlug (product.slug) || fixtures.findProduct (product.slug) != nullptr)
                return fail ("products.json", "invalid or repeated slug \"" + juce::String (product.slug) + "\"");

            if (product.name.empty() || (product.kind != "full" && product.kind != "free" && product.kind != "demo"))
                return fail ("products.json", juce::String (product.slug) + " needs a name and a kind of full, free or demo");

            if (! isVersion (product.currentVersion))
                return fail ("products.json", juce::String (product.slug) + " has no valid current_version");

            for (const auto& [platform, version] : product.versions)
                if (! isKnownPlatform (platform) || ! isVersion (version))
                    return fail ("products.json", juce::String (product.slug) + " has an invalid version for " + juce::String (platform));

            fixtures.products.push_back (std::move (product));
        }

        // included_with is checked in a second pass, after every product is in, so a product may
        // name one listed later in the array.
        for (const auto& product : fixtures.products)
            if (! product.includedWith.empty() && fixtures.findProduct (product.includedWith) == nullptr)
                return fail ("products.json", juce::String (product.slug) + " is included with an unknown product");

        return juce::Result::ok();
    }

    juce::Result readPackages (const juce::var& document, Fixtures& fixtures)
    {
        const auto* array = document["packages"].getArray();

        if (array == nullptr)
            return fail ("packages.json", "\"packages\" must be an array");

        std::set<std::string> names;

        for (const auto& element : *array)
        {
            // A missing size becomes 131072 bytes with sizeGiven false, and a missing offered
            // becomes true. The whole element is kept as fixture.
            PackageDescription package;
            package.product = text (element, "product");
            package.platform = text (element, "platform");
            package.version = text (element, "version");
            package.filename = text (element, "filename");
            package.sizeGiven = element.hasProperty ("size");
            package.size = package.sizeGiven ? static_cast<juce::int64> (element["size"]) : 131072;
            package.offered = element.getProperty ("offered", true);
            package.fixture = element;

            // Relies on readProducts having already filled fixtures.products.
            if (fixtures.findProduct (package.product) == nullptr || ! isKnownPlatform (package.platform))
                return fail ("packages.json", juce::String (package.filename) + " names an unknown product or platform");

            // names holds every file name accepted so far, and insert reports false for a repeat.
            // The comparison is exact, so names that differ only in letter case are both accepted.
            if (! isSafePackageFilename (package.filename) || ! names.insert (package.filename).second)
                return fail ("packages.json", "unsafe or repeated file name \"" + juce::String (package.filename) + "\"");

            // Sizes run from 1 byte to 1073741824 bytes inclusive. Zero or a negative size fails.
            if (! isVersion (package.version) || package.size <= 0 || package.size > 1073741824)
                return fail ("packages.json", juce::String (package.filename) + " needs a version and a size up to 1 GiB");

            // The default above covers only a missing member. A present one that is not a boolean,
            // such as "no", fails here instead of being converted.
            if (element.hasProperty ("offered") && ! element["offered"].isBool())
                return fail ("packages.json", juce::String (package.filename) + ": \"offered\" must be true or false");

            fixtures.packages.push_back (std::move (package));
        }

        return juce::Result::ok();
    }

    juce::Result readClub (const juce::var& document, Fixtures& fixtures)
    {
        if (! document["prices"].isArray())
            return fail ("club.json", "\"prices\" must be an array");

        // prices is kept as the raw array, without checking its elements.
        fixtures.prices = document["prices"];

        auto* plans = document["plans"].getDynamicObject();

        if (plans == nullptr)
            return fail ("club.json", "\"plans\" must be an object");

        for (const auto& property : plans->getProperties())
        {
            ClubPlan plan;
            plan.products = strings (property.value["products"]);
            // A missing or non-array exclusive_content becomes an empty array, so the plan always
            // holds an array there.
            plan.exclusiveContent = property.value["exclusive_content"].isArray() ? property.value["exclusive_content"]
                                                                                  : juce::var (juce::Array<juce::var>());

            // A plan's name is its property name in the "plans" object. Every product it lists
            // must be a known slug.
            for (const auto& slug : plan.products)
                if (fixtures.findProduct (slug) == nullptr)
                    return fail ("club.json", "plan " + property.name.toString() + " includes the unknown product " + juce::String (slug));

            fixtures.plans[property.name.toString().toStdString()] = std::move (plan);
        }

        return juce::Result::ok();
    }

    juce::Result readAccounts (const juce::var& document, Fixtures& fixtures)
    {
        const auto* array = document["accounts"].getArray();

        if (array == nullptr)
            return fail ("accounts.json", "\"accounts\" must be an array");

        for (const auto& element : *array)
        {
            Account account;
            // E-mail addresses are stored lower-case. findAccountByEmail depends on this, because
            // it compares exactly.
            account.email = juce::String (text (element, "email")).toLowerCase().toStdString();
            account.username = text (element, "username");
            account.displayName = text (element, "display_name");
            account.passwordHash = text (element, "password_hash");
            account.owned = strings (element["owned"]);
            // club defaults to "none" and password sign-in defaults to on. validSessionAnswer is
            // false only for sign_in_answer "token_not_hex"; any other value, or none, keeps it
            // true.
            account.club = element.hasProperty ("club") ? text (element, "club") : "none";
            account.passwordSignIn = element.getProperty ("password_sign_in", true);
            account.validSessionAnswer = text (element, "sign_in_answer") != "token_not_hex";

            const auto name = juce::String (account.email);

            // indexOfChar gives -1 without "@" and 0 when "@" comes first, so both fail. A user
            // name without "@" can never equal an e-mail address, which lets findAccount search
            // both fields with one identifier.
            if (name.indexOfChar ('@') <= 0 || account.username.empty() || account.username.find ('@') != std::string::npos)
                return fail ("accounts.json", "every account needs an e-mail address and a user name without \"@\"");

            // Both lookups search both fields without letter case. A user name equal, in any case,
            // to an earlier account's e-mail or user name counts as a repeat.
            if (fixtures.findAccount (account.email) != nullptr || fixtures.findAccount (account.username) != nullptr)
                return fail ("accounts.json", name + " repeats an e-mail address or user name");

            if (! isPasswordHash (account.passwordHash))
                return fail ("accounts.json", name + " has no valid password_hash");

            // Requires club.json to have been read already. "none" is accepted without a plan of
            // that name.
            if (account.club != "none" && fixtures.plans.count (account.club) == 0)
                return fail ("accounts.json", name + " is on the unknown Club plan " + juce::String (account.club));

            for (const auto& slug : account.owned)
                if (fixtures.findProduct (slug) == nullptr)
                    return fail ("accounts.json", name + " owns the unknown product " + juce::String (slug));

            fixtures.accounts.push_back (std::move (account));
        }

        return juce::Result::ok();
    }
} // namespace

const std::vector<std::string>& knownPlatforms()
{
    // Built once, on the first call.
    static const std::vector<std::string> platforms { "macos", "windows" };
    return platforms;
}

bool isKnownPlatform (const std::string& platform)
{
    const auto& platforms = knownPlatforms();
    return std::find (platforms.begin(), platforms.end(), platform) != platforms.end();
}

bool isValidSlug (const std::string& slug)
{
    // The empty check is needed because containsOnly is true for an empty string.
    return ! slug.empty() && juce::String (slug).containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789_-");
}

bool isSafePackageFilename (const std::string& filename)
{
    // No "/" or "\" is allowed and a leading "." is refused, so the name cannot point into another
    // folder or be "." or "..". The same empty-string rule as isValidSlug applies.
    return ! filename.empty() && filename.size() <= 180 && filename.front() != '.'
           && juce::String (filename).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_()");
}

const Account* Fixtures::findAccount (const juce::String& identifier) const
{
    // Linear search, where the first e-mail or user name that matches without letter case wins.
    // readAccounts refuses repeats across both fields, so at most one account can match.
    for (const auto& account : accounts)
        if (identifier.equalsIgnoreCase (juce::String (account.email)) || identifier.equalsIgnoreCase (juce::String (account.username)))
            return &account;

    return nullptr;
}

const Account* Fixtures::findAccountByEmail (const std::string& email) const
{
    // Exact comparison, so the caller must pass the e-mail lower-cased to match the stored form.
    for (const auto& account : accounts)
        if (account.email == email)
            return &account;

    return nullptr;
}

// Exact, case-sensitive match on the slug; nullptr when none matches.
const Product* Fixtures::findProduct (const std::string& slug) const
{
    for (const auto& product : products)
        if (product.slug == slug)
            return &product;

    return nullptr;
}

const ClubPlan* Fixtures::planOf (const Account& account) const
{
    // nullptr when no plan has the account's club name. That is the case for "none" unless
    // club.json defines a plan by that name.
    const auto found = plans.find (account.club);
    return found != plans.end() ? &found->second : nullptr;
}

juce::Result loadFixtures (const juce::File& folder, Fixtures& fixtures)
{
    // Cleared first so nothing from an earlier load stays. On failure, fixtures keeps whatever the
    // documents before the failing one filled in.
    fixtures = {};

    // Products first: the other documents refer to them by slug.
    const std::pair<const char*, juce::Result (*) (const juce::var&, Fixtures&)> documents[] {
        { "products.json", readProducts },
        { "packages.json", readPackages },
        { "club.json", readClub },
        { "accounts.json", readAccounts },
    };

    // Each document is parsed and read in turn. The first failure, from parsing or checking, ends
    // the load and is returned as it is.
    for (const auto& [name, read] : documents)
    {
        juce::var document;

        if (auto parsed = readDocument (folder.getChildFile (name), document); parsed.failed())
            return parsed;

        if (auto result = read (document, fixtures); result.failed())
            return result;
    }

    return juce::Result::ok();
}
} // namespace kvl::standin
