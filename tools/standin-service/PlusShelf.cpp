/*
 * Makes and lists the PLUS test videos. prepare turns each recipe into a PlusVideo with files
 * named by its id, renders the missing video and thumbnail files with ffmpeg on one thread per
 * video, then builds a hundred numbered entries that reuse those files. catalogue builds JSON for
 * the normal list or one of several deliberately odd variants, and find looks an id up in the
 * published and numbered lists. Both read what prepare built, so prepare must run first; the
 * returned pointers stay valid only until the next prepare.
 */
#include "PlusShelf.h"

#include "HttpAnswers.h"

#include "plus/VideoCatalog.h"

#include <map>
#include <thread>

namespace kvl::standin
{
namespace
{
    // One test video: its catalogue data, its length in seconds, the sine tone frequency of its
    // sound track, and whether it is the large one.
    struct Recipe
    {
        const char* id;
        const char* title;
        const char* description;
        std::vector<std::string> categories;
        int seconds;
        bool thumbnailAvailable;
        int toneHz;
        bool large;
    };

    /** The large video comes last: it is the one left out by default. */
    const std::vector<Recipe>& recipes()
    {
        // recipes() order matters: prepare pairs published[i] with recipes()[i], which stays
        // correct only while the large recipe is last.
        static const std::vector<Recipe> all {
            { "6b1f3c5e7a9d0b2c4e6f8a01", "Velmira: primeros pasos", "Los osciladores, el filtro y las primeras presets de Velmira, paso a paso.", { "Velmira", "S\xc3\xadntesis" }, 12, true, 440, false },
            { "6b1f3c5e7a9d0b2c4e6f8a02", "Drumforge: patrones de bater\xc3\xad"
                                          "a",
              "C\xc3\xb3mo programar un patr\xc3\xb3n completo y variarlo con la humanizaci\xc3\xb3n.",
              { "Drumforge", "Ritmo" },
              30,
              true,
              220,
              false },
            { "6b1f3c5e7a9d0b2c4e6f8a03", "Mezcla con KVL Orvane", "", {}, 6, false, 660, false },
            { "6b1f3c5e7a9d0b2c4e6f8aff", "Prueba de rendimiento", "Un v\xc3\xad"
                                                                   "deo de unos 100 MiB para medir la reproducci\xc3\xb3n.",
              { "Pruebas" },
              50,
              true,
              330,
              true },
        };
        return all;
    }

    juce::Result runFfmpeg (const juce::StringArray& arguments)
    {
        // -nostdin keeps ffmpeg from waiting on input, -loglevel error keeps the captured output
        // to errors, and -y overwrites any existing output file.
        juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        command.addArray (arguments);

        juce::ChildProcess ffmpeg;

        if (! ffmpeg.start (command, juce::ChildProcess::wantStdErr))
            return juce::Result::fail ("ffmpeg could not be started (Debian package ffmpeg)");

        // Output is read before waiting for the exit, and it becomes the failure text.
        const auto output = ffmpeg.readAllProcessOutput();
        ffmpeg.waitForProcessToFinish (-1);

        return ffmpeg.getExitCode() == 0 ? juce::Result::ok() : juce::Result::fail ("ffmpeg failed: " + output.trim());
    }

    /** Writes through a temporary name, so that an interrupted start never
        leaves a half-made file that looks finished. */
    juce::Result make (const juce::File& target, const std::function<juce::StringArray (const juce::File&)>& arguments)
    {
        // A non-empty file is kept as made; an empty or missing one is made again.
        if (target.getSize() > 0)
            return juce::Result::ok();

        // The unique name keeps two makers, or a leftover from an interrupted run, from sharing
        // one temporary file.
        const auto part = target.getSiblingFile ("part-" + juce::Uuid().toString() + "-" + target.getFileName());

        if (auto made = runFfmpeg (arguments (part)); made.failed())
        {
            // The partial output is removed so a failed run leaves nothing behind.
            part.deleteFile();
            return made;
        }

        return part.moveFileTo (target) ? juce::Result::ok() : juce::Result::fail ("cannot write " + target.getFullPathName());
    }

    juce::StringArray videoArguments (const Recipe& recipe, const juce::File& output)
    {
        const juce::String seconds (recipe.seconds);

        // Small files for the tests (the longer ones above 1 MiB, for reads
        // of several ranges); the large one has a sharper picture at a high
        // bit rate. A key frame every two seconds keeps both seekable,
        // and the index at the front lets a player start from the first range.
        const juce::String pattern = recipe.large ? "testsrc2=size=1280x720:rate=30" : "testsrc=size=640x360:rate=25";
        // Key frames: -g 60 at 30 frames a second and -g 50 at 25 frames a second both give one
        // every two seconds.
        juce::StringArray quality = recipe.large ? juce::StringArray { "-preset", "ultrafast", "-qp", "4", "-g", "60" }
                                                 : juce::StringArray { "-preset", "ultrafast", "-b:v", "900k", "-maxrate", "1200k", "-bufsize", "2M", "-g", "50" };

        // Two generated inputs: a test pattern and a sine tone, each lasting the recipe's seconds.
        juce::StringArray arguments { "-f", "lavfi", "-i", pattern + ":duration=" + seconds, "-f", "lavfi", "-i", "sine=frequency=" + juce::String (recipe.toneHz) + ":sample_rate=48000:duration=" + seconds, "-c:v", "libx264", "-pix_fmt", "yuv420p" };
        arguments.addArray (quality);
        // -shortest ends the file at the shorter of the two streams.
        arguments.addArray ({ "-c:a", "aac", "-b:a", "96k", "-shortest", "-movflags", "+faststart", "-f", "mp4", output.getFullPathName() });
        return arguments;
    }

    juce::StringArray thumbnailArguments (const juce::File& video, const juce::File& output)
    {
        // Takes the frame one second in and scales it to 480x270, so the video file must exist
        // before the thumbnail is made.
        return { "-ss", "1", "-i", video.getFullPathName(), "-frames:v", "1", "-vf", "scale=480:270", "-q:v", "4", "-f", "image2", "-c:v", "mjpeg", output.getFullPathName() };
    }

    PlusVideo videoOf (const Recipe& recipe, const juce::File& folder)
    {
        PlusVideo video;
        video.id = recipe.id;
        video.title = recipe.title;
        video.description = recipe.description;
        video.categories = recipe.categories;
        video.durationSeconds = recipe.seconds;
        video.thumbnailAvailable = recipe.thumbnailAvailable;
        // File names come from the id alone; the thumbnail path is set even when
        // thumbnailAvailable is false.
        video.video = folder.getChildFile (juce::String (recipe.id) + ".mp4");
        video.thumbnail = folder.getChildFile (juce::String (recipe.id) + ".jpg");
        return video;
    }

    juce::var entryOf (const PlusVideo& video)
    {
        return object ({ { "id", juce::String (video.id) },
                         { "title", juce::String (video.title) },
                         { "description", juce::String (video.description) },
                         { "preferred_codec", "h264" },
                         { "categories", stringArray (video.categories) },
                         { "duration_seconds", video.durationSeconds },
                         { "thumbnail_available", video.thumbnailAvailable } });
    }

    // schema is only changed by the schemaTwo variant.
    juce::var catalogueOf (const std::vector<PlusVideo>& videos, int schema = 1)
    {
        juce::Array<juce::var> entries;

        for (const auto& video : videos)
            entries.add (entryOf (video));

        return object ({ { "schema_version", schema }, { "videos", entries } });
    }

    /** The largest catalogue the program's limits allow: every entry and
        every text at its longest, each character one the JSON writer
        escapes as a pair of "\uXXXX" (U+1F3AC), which is its longest form. */
    juce::var largestCatalogue()
    {
        using Limits = plus::CatalogueLimits;
        // Builds a text of the given number of characters by repeating one code point.
        const auto text = [] (int length)
        { return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x1F3AC), length); };

        juce::Array<juce::var> categories;

        // One category array is built and reused by every entry.
        for (int i = 0; i < Limits::categories; ++i)
            categories.add (text (Limits::categoryLength));

        juce::Array<juce::var> entries;

        for (int i = 0; i < Limits::videos; ++i)
            entries.add (object ({ { "id", "c0ffee" + juce::String::toHexString (i).paddedLeft ('0', Limits::idLength - 6) },
                                   { "title", text (Limits::titleLength) },
                                   { "description", text (Limits::descriptionLength) },
                                   { "preferred_codec", text (Limits::codecLength) },
                                   { "categories", categories },
                                   { "duration_seconds", 86399.999999999985 },
                                   { "thumbnail_available", false } }));

        return object ({ { "schema_version", 1 }, { "videos", entries } });
    }

    /** The i-th entry of the long catalogue: its own id and title, the files
        of one of the real videos. */
    PlusVideo numberedVideo (const std::vector<PlusVideo>& real, int i)
    {
        // Cycles through the real videos: with three published, entry 4 reuses published[1]'s
        // files.
        auto video = real[(size_t) i % real.size()];
        // The id is a fixed 20-character prefix plus i as four hex digits, so entry 4 ends in
        // "0004" and entry 500 in "01f4".
        video.id = ("a0b1c2d3e4f5a6b7c8d9" + juce::String::toHexString (i).paddedLeft ('0', 4)).toStdString();
        // Numbers from 1 in three digits: entry 4 is titled "Tutorial 005: " plus the real title.
        video.title = ("Tutorial " + juce::String (i + 1).paddedLeft ('0', 3) + ": " + juce::String (video.title)).toStdString();
        // Forced true; prepare makes a thumbnail file for every published video, so the reused
        // file exists.
        video.thumbnailAvailable = true;
        return video;
    }
} // namespace

std::optional<PlusCatalogue> plusCatalogueNamed (const std::string& name)
{
    static const std::map<std::string, PlusCatalogue> names {
        { "normal", PlusCatalogue::normal },
        { "hundred", PlusCatalogue::hundred },
        { "schema_two", PlusCatalogue::schemaTwo },
        { "upper_case_id", PlusCatalogue::upperCaseId },
        { "duplicate_id", PlusCatalogue::duplicateId },
        { "negative_duration", PlusCatalogue::negativeDuration },
        { "too_many", PlusCatalogue::tooMany },
        { "largest", PlusCatalogue::largest },
    };

    const auto found = names.find (name);
    // An unknown name gives no value; isKnownFault relies on this to reject catalogue switch
    // values.
    return found != names.end() ? std::optional (found->second) : std::nullopt;
}

juce::Result PlusShelf::prepare (const juce::File& folder, bool withLargeVideo)
{
    if (auto created = folder.createDirectory(); created.failed())
        return created;

    // Cleared before rebuilding so a second prepare doesn't append duplicates.
    published.clear();

    for (const auto& recipe : recipes())
        if (! recipe.large || withLargeVideo)
            published.push_back (videoOf (recipe, folder));

    // Each video is made on a thread of its own: most of the time goes into
    // starting ffmpeg, and a fresh state folder must not hold up the start.
    std::vector<juce::Result> results (published.size(), juce::Result::ok());
    std::vector<std::thread> makers;

    for (size_t i = 0; i < published.size(); ++i)
    {
        // Each thread refers into published and results by index; neither vector is resized until
        // the threads are joined.
        makers.emplace_back ([&results, &video = published[i], &recipe = recipes()[i], i]
                             {
            // The video is made first because the thumbnail is cut from it; a failed video leaves
            // its thumbnail unmade.
            results[i] = make (video.video, [&recipe] (const juce::File& output)
                               { return videoArguments (recipe, output); });

            if (results[i].wasOk())
                results[i] = make (video.thumbnail, [&video] (const juce::File& output)
                                   { return thumbnailArguments (video.video, output); }); });
    }

    // All makers are joined before any result is read, even when one has failed.
    for (auto& maker : makers)
        maker.join();

    // Only the first failure in published order is returned.
    for (const auto& result : results)
        if (result.failed())
            return result;

    hundred.clear();

    // Built from published, so the numbered entries exist even when the large video is left out.
    for (int i = 0; i < 100; ++i)
        hundred.push_back (numberedVideo (published, i));

    return juce::Result::ok();
}

juce::var PlusShelf::catalogue (PlusCatalogue variant) const
{
    switch (variant)
    {
        case PlusCatalogue::normal:
            return catalogueOf (published);

        case PlusCatalogue::hundred:
            return catalogueOf (hundred);

        case PlusCatalogue::schemaTwo:
            return catalogueOf (published, 2);

        case PlusCatalogue::upperCaseId:
        {
            auto videos = published;
            // Upper-cases only the last entry's id.
            videos.back().id = juce::String (videos.back().id).toUpperCase().toStdString();
            return catalogueOf (videos);
        }

        case PlusCatalogue::duplicateId:
        {
            auto videos = published;
            // Appends a copy of the first entry, so its id appears twice.
            videos.push_back (videos.front());
            return catalogueOf (videos);
        }

        case PlusCatalogue::negativeDuration:
        {
            auto videos = published;
            // The last entry gets a duration of -1 seconds.
            videos.back().durationSeconds = -1;
            return catalogueOf (videos);
        }

        case PlusCatalogue::tooMany:
        {
            std::vector<PlusVideo> videos;

            // 501 numbered entries, built afresh for each call rather than kept like hundred.
            for (int i = 0; i < 501; ++i)
                videos.push_back (numberedVideo (published, i));

            return catalogueOf (videos);
        }

        case PlusCatalogue::largest:
            return largestCatalogue();
    }

    // Reached only for a value outside the listed cases; it answers the normal catalogue.
    return catalogueOf (published);
}

const PlusVideo* PlusShelf::find (const std::string& id) const
{
    // published is searched before hundred; the numbered ids use a different prefix, so the lists
    // don't share ids.
    for (const auto* list : { &published, &hundred })
        for (const auto& video : *list)
            if (video.id == id)
                return &video;

    return nullptr;
}
} // namespace kvl::standin
