/*
 * Writes an install record as JSON text and reads one back through RecordReader, which checks its
 * parts in order (format, header, bundles, items) and stops at the first problem, giving its kind
 * and an English detail. Reading ties the record to the product asked for: its slug, its known
 * bundle folders, and item paths that lie inside the recorded bundles. The reader's fail step
 * clears any record, so a reading that carries a problem never carries a record with it.
 */
#include "install/InstallRecord.h"

#include "catalog/BundlePlaces.h"
#include "install/PackageDownload.h"
#include "platform/JsonText.h"
#include "platform/Locations.h"
#include "platform/UntrustedJson.h"
#include "service/ApiClient.h"

#include <set>

namespace kvl
{
namespace
{
    // Written as the "format" field, and reading refuses any text whose "format" differs.
    constexpr const char* formatName = "kvl-install-record";
    // Nesting limit passed to the parser; anything that does not come back as an object is
    // reported as damaged.
    constexpr int maxRecordDepth = 8;
    constexpr int maxPathCharacters = 4096;

    bool isDigest (const juce::String& text)
    {
        // Exactly 64 lower-case hex characters, the text form of a SHA-256; upper-case digits are
        // refused.
        return text.length() == 64 && text.containsOnly ("0123456789abcdef");
    }

    /** "/" followed by parts separated by single "/", none "." or "..", no
        control characters: a path that names one place and only one. */
    bool isCleanMacPath (const juce::String& path)
    {
        // Example: "/Library/Audio/Plug-Ins/VST3/X.vst3" passes, while "Library/X", "/Library/"
        // and "/Library/../X" fail.
        if (! path.startsWithChar ('/') || path.length() > maxPathCharacters || path.endsWithChar ('/'))
            return false;

        // Any character below 0x20, and DEL, refuses the whole path.
        for (auto p = path.getCharPointer(); ! p.isEmpty();)
            if (const auto c = p.getAndAdvance(); c < 0x20 || c == 0x7f)
                return false;

        for (const auto& part : juce::StringArray::fromTokens (path.substring (1), "/", {}))
            if (part.isEmpty() || part == "." || part == "..")
                return false;

        return true;
    }

    bool isInside (const juce::String& path, const juce::String& folder)
    {
        // The added "/" keeps "/A/B.vst3x" from counting as inside "/A/B.vst3", while the folder
        // itself counts as inside.
        return path == folder || path.startsWith (folder + "/");
    }

    std::optional<BundleItem::Type> typeNamed (const juce::String& name)
    {
        // The reverse of bundleItemTypeName over the three kinds; an unknown name gives nullopt,
        // which makes the item damaged.
        for (const auto type : { BundleItem::Type::folder, BundleItem::Type::file, BundleItem::Type::link })
            if (name == bundleItemTypeName (type))
                return type;

        return std::nullopt;
    }

    juce::var itemJson (const BundleItem& item)
    {
        auto* object = new juce::DynamicObject();
        juce::var json (object);
        object->setProperty ("path", item.path);
        object->setProperty ("type", bundleItemTypeName (item.type));

        // Size and digest are written only for files and a target only for links, the same fields
        // readItem demands for each kind.
        if (item.type == BundleItem::Type::file)
        {
            object->setProperty ("size", item.size);
            object->setProperty ("sha256", item.sha256);
        }
        else if (item.type == BundleItem::Type::link)
        {
            object->setProperty ("target", item.linkTarget);
        }

        return json;
    }

    /** Reading a record: the first problem found stops it. */
    class RecordReader
    {
    public:
        explicit RecordReader (const Product& p) : product (p) {}

        RecordReading read (const juce::String& text)
        {
            const auto json = platform::parseUntrustedJson (text, maxRecordDepth);

            if (json.getDynamicObject() == nullptr)
                return fail (RecordProblem::damaged, "not a JSON object (damaged or truncated)");

            if (json["format"].toString() != formatName)
                return fail (RecordProblem::damaged, "not an install record");

            const auto version = platform::int64FromJson (json["formatVersion"]);

            // Besides being read as a number, the value must be an int var, so other numeric forms
            // are refused.
            if (! version.has_value() || ! json["formatVersion"].isInt())
                return fail (RecordProblem::damaged, "no format version");

            // Another format version is its own problem kind, so callers can tell it apart from a
            // damaged record.
            if (*version != installRecordFormatVersion)
                return fail (RecordProblem::otherVersion, "format version " + juce::String (*version) + " of another version of the program");

            InstallRecord record;

            // Each step calls fail before returning false, so reading already holds the problem
            // that is returned.
            if (! readHeader (json, record) || ! readBundles (json["bundles"], record) || ! readItems (json["items"], record))
                return reading;

            reading.record = std::move (record);
            // Set to none explicitly, because a reading starts as missing.
            reading.problem = RecordProblem::none;
            return reading;
        }

    private:
        RecordReading fail (RecordProblem problem, const juce::String& detail)
        {
            // Clearing the record here is what keeps a reading with a problem from holding a
            // record.
            reading.record.reset();
            reading.problem = problem;
            reading.detail = detail;
            return reading;
        }

        bool failed (RecordProblem problem, const juce::String& detail)
        {
            fail (problem, detail);
            return false;
        }

        bool readHeader (const juce::var& json, InstallRecord& record)
        {
            const auto& package = json["package"];
            const auto installedAt = platform::int64FromJson (json["installedAt"]);

            // A record stored under this product's slug but naming another product counts as
            // damaged.
            if (! json["product"].isString() || json["product"].toString() != product.slug)
                return failed (RecordProblem::damaged, "written for another product");

            if (! json["version"].isString() || ! package.isObject() || ! package["name"].isString() || ! package["sha256"].isString()
                || ! package["fromClub"].isBool() || ! installedAt.has_value() || *installedAt < 0)
                return failed (RecordProblem::damaged, "version, package or time missing");

            record.slug = product.slug;
            record.version = json["version"].toString();
            record.packageName = package["name"].toString();
            record.packageSha256 = package["sha256"].toString();
            record.fromClub = (bool) package["fromClub"];
            // installedAt holds milliseconds as written by toMilliseconds; negative values were
            // refused above.
            record.installedAt = juce::Time (*installedAt);

            // The name must come back unchanged from safePackageFilename, so any name it would
            // alter is refused.
            if (safePackageFilename (record.packageName) != record.packageName || ! isDigest (record.packageSha256))
                return failed (RecordProblem::damaged, "package name or digest not valid");

            return true;
        }

        bool readBundles (const juce::var& bundles, InstallRecord& record)
        {
            // An empty bundle list is refused, since every item must lie inside some bundle.
            if (! bundles.isArray() || bundles.getArray()->isEmpty())
                return failed (RecordProblem::damaged, "no bundles");

            juce::StringArray known;

            // The match is on macOS path strings, so a recorded bundle must equal a known folder's
            // path exactly.
            for (const auto& folder : knownBundleFolders (product))
                known.add (platform::macPathOf (folder));

            for (const auto& bundle : *bundles.getArray())
            {
                const auto path = bundle.toString();

                // A bundle listed twice is damage as well.
                if (! bundle.isString() || ! isCleanMacPath (path) || record.bundles.contains (path))
                    return failed (RecordProblem::damaged, "a bundle path is not valid");

                // A clean path that is not a known folder is its own kind, outsideBundles, not
                // damaged.
                if (! known.contains (path))
                    return failed (RecordProblem::outsideBundles, "bundle " + path + " is not one of the product's bundle folders");

                record.bundles.add (path);
            }

            return true;
        }

        bool readItem (const juce::var& json, const InstallRecord& record, BundleItem& item)
        {
            const auto type = typeNamed (json["type"].toString());

            if (! json.isObject() || ! json["path"].isString() || ! type.has_value())
                return failed (RecordProblem::damaged, "an item is not valid");

            item.path = json["path"].toString();
            item.type = *type;

            if (! isCleanMacPath (item.path))
                return failed (RecordProblem::damaged, "an item path is not valid");

            // A path equal to a bundle counts as inside, so the bundle folder itself can be listed
            // as an item.
            if (! std::any_of (record.bundles.begin(), record.bundles.end(), [&item] (const juce::String& bundle)
                               { return isInside (item.path, bundle); }))
                return failed (RecordProblem::outsideBundles, "item " + item.path + " lies outside the recorded bundles");

            if (item.type == BundleItem::Type::file)
            {
                const auto size = platform::int64FromJson (json["size"]);
                item.sha256 = json["sha256"].toString();

                // The size var must be int or int64; a double is refused even when whole.
                const bool integral = json["size"].isInt() || json["size"].isInt64();

                if (! integral || ! size.has_value() || *size < 0 || ! isDigest (item.sha256))
                    return failed (RecordProblem::damaged, "a file's size or digest is not valid");

                item.size = *size;
            }
            else if (item.type == BundleItem::Type::link)
            {
                item.linkTarget = json["target"].toString();

                // A link's target is checked only for being a non-empty string within the path
                // length, not for being a clean path.
                if (! json["target"].isString() || item.linkTarget.isEmpty() || item.linkTarget.length() > maxPathCharacters)
                    return failed (RecordProblem::damaged, "a link's target is not valid");
            }

            return true;
        }

        bool readItems (const juce::var& items, InstallRecord& record)
        {
            // At most maxBundleItems items per recorded bundle: with 2 bundles, more than 2 ×
            // maxBundleItems items are refused before any item is read.
            if (! items.isArray() || (size_t) items.getArray()->size() > maxBundleItems * (size_t) record.bundles.size())
                return failed (RecordProblem::damaged, "no list of items");

            std::set<juce::String> seen;

            for (const auto& json : *items.getArray())
            {
                BundleItem item;

                // readItem has already filled in the problem.
                if (! readItem (json, record, item))
                    return false;

                // The set catches an item path that appears twice.
                if (! seen.insert (item.path).second)
                    return failed (RecordProblem::damaged, "item " + item.path + " is listed twice");

                record.items.push_back (std::move (item));
            }

            return true;
        }

        const Product& product;
        RecordReading reading;
    };
} // namespace

juce::String installRecordText (const InstallRecord& record)
{
    juce::Array<juce::var> items;

    for (const auto& item : record.items)
        items.add (itemJson (item));

    const auto package = object ({ { "name", record.packageName },
                                   { "sha256", record.packageSha256 },
                                   { "fromClub", record.fromClub } });

    // The current format version is written, so a record read back by this program passes the
    // version check.
    return platform::jsonText (object ({ { "format", formatName },
                                         { "formatVersion", installRecordFormatVersion },
                                         { "product", record.slug },
                                         { "version", record.version },
                                         { "package", package },
                                         { "installedAt", record.installedAt.toMilliseconds() },
                                         { "bundles", record.bundles },
                                         { "items", items } }),
                               0);
}

RecordReading parseInstallRecord (const juce::String& text, const Product& product)
{
    // A fresh reader for each call, so nothing carries over from an earlier reading.
    return RecordReader (product).read (text);
}
} // namespace kvl
