/*
 * Tests that the remembered language and interface scale survive a restart through a JSON settings
 * file, that other members of that file are kept, and that damaged files or unoffered values are
 * ignored with a log note. Each test gets a fresh temporary root, a settings path below it, and a
 * logger that records every message. Destroying a RememberedChoices after a choice writes the file
 * even without an explicit flush. The file is replaced as a whole rather than written into. A
 * final test checks how the config folder follows XDG_CONFIG_HOME.
 */
#include "platform/SettingsFile.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryRoot.h"
#include "ui/settings/RememberedChoices.h"

#include <gtest/gtest.h>

#include <mutex>
#include <unistd.h>

namespace
{
/** Collects what the program writes to its log while it lives. */
class LogLines : public juce::Logger
{
public:
    // Registers itself as the program's logger for as long as it lives, so messages written while
    // a test runs land in lines.
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::String all() const
    {
        // Logging may come from another thread, so reads and writes of lines share one mutex.
        const std::scoped_lock lock (mutex);
        return lines.joinIntoString ("\n");
    }

private:
    void logMessage (const juce::String& message) override
    {
        const std::scoped_lock lock (mutex);
        lines.add (message);
    }

    mutable std::mutex mutex;
    juce::StringArray lines;
};

class RememberedChoices : public ::testing::Test
{
protected:
    kvl::test::TemporaryRoot root;
    // The folder under the root does not exist yet; writeFile creates it, and the tests that
    // expect no write rely on it still being absent.
    juce::File file = root.folder().getChildFile ("config/kvl-software-center/settings.json");
    // Declared after root and file, so it is destroyed first and stops catching messages before
    // the temporary folder goes.
    LogLines log;

    void writeFile (const juce::MemoryBlock& bytes)
    {
        // A fresh root has no config folder, so it is made before the file is written.
        file.getParentDirectory().createDirectory();

        // The framework deletes a file replaced by no bytes.
        if (bytes.isEmpty())
            ASSERT_TRUE (file.deleteFile() && file.create());
        else
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // strlen leaves out the terminating zero, so only the text itself reaches the file.
    void writeFile (const char* text) { writeFile (juce::MemoryBlock (text, strlen (text))); }

    // Parses the file as written, so tests compare its members and not its formatting.
    juce::var members() { return juce::JSON::parse (file.loadFileAsString()); }

    juce::StringArray filesBesideIt()
    {
        juce::StringArray names;

        // The first pass leaves hidden entries out and the second lists only names starting with a
        // dot, so each entry appears once and a leftover hidden temporary file would still show
        // up.
        for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
            names.add (f.getFileName());

        for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            names.add (f.getFileName());

        return names;
    }
};
} // namespace

// The stored "de" reads as id 3; remembering id 1 stores "es", as the checks after the restart
// show.
TEST_F (RememberedChoices, ChoicesSurviveARestartAndTheFilesOtherMembersStay)
{
    writeFile (R"({"theme":"dark","window":{"x":10,"sizes":[1,2.5,null]},"language":"de"})");

    {
        kvl::RememberedChoices choices (file);
        EXPECT_EQ (choices.languageId(), 3);
        EXPECT_FALSE (choices.scalePercent().has_value());

        choices.rememberLanguage (1);
        choices.rememberScale (150);
        EXPECT_EQ (choices.languageId(), 1);
        // flush writes now instead of waiting for the destructor, so the outcome is asserted
        // inside the scope.
        ASSERT_TRUE (choices.flush());
    }

    const kvl::RememberedChoices restarted (file);
    EXPECT_EQ (restarted.languageId(), 1);
    EXPECT_EQ (restarted.scalePercent(), 150);

    const auto kept = members();
    EXPECT_EQ (kept["language"].toString(), "es");
    EXPECT_EQ ((int) kept["scale"], 150);
    EXPECT_EQ (kept["theme"].toString(), "dark");
    // Both sides are parsed and printed the same way, so the nested object, the mixed numbers and
    // the null are compared by value and not by spacing.
    EXPECT_EQ (juce::JSON::toString (kept["window"], true), juce::JSON::toString (juce::JSON::parse (R"({"x":10,"sizes":[1,2.5,null]})"), true));
    // Only the settings file may remain; any temporary file used for the write must be gone.
    EXPECT_EQ (filesBesideIt(), juce::StringArray ("settings.json"));
    EXPECT_TRUE (log.all().isEmpty()) << log.all();
}

// No settings file is written at the start, so the choices start empty.
TEST_F (RememberedChoices, WithoutAChoiceNothingIsRememberedNorWritten)
{
    {
        kvl::RememberedChoices choices (file);
        EXPECT_FALSE (choices.languageId().has_value());
        EXPECT_FALSE (choices.scalePercent().has_value());

        // Nothing the settings offer is no choice.
        choices.rememberLanguage (7);
        // 7 and 130 are not among the offered values, so both calls leave the choices empty and
        // create no file.
        choices.rememberScale (130);
        EXPECT_FALSE (choices.languageId().has_value());
        EXPECT_FALSE (choices.scalePercent().has_value());
    }

    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (log.all().isEmpty()) << log.all();
}

// Every case must give an empty start, a note naming the file and the reason, and a file
// afterwards holding only the new scale.
TEST_F (RememberedChoices, ADamagedFileIsIgnoredWithANoteAndGivesWayToTheNextChoice)
{
    const auto bytes = [] (const juce::String& text)
    { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* note;
    } cases[] = {
        { "empty", juce::MemoryBlock(), "it is not a JSON object" },
        { "cut short", bytes (R"({"language":"es")"), "it is not a JSON object" },
        { "an array", bytes (R"(["es",150])"), "it is not a JSON object" },
        { "a text", bytes (R"("es")"), "it is not a JSON object" },
        { "not UTF-8", juce::MemoryBlock ("{\"language\":\"\xff\xfe\"}", 17), "it is not UTF-8 text" },
        { "too large", bytes (R"({"language":"es","pad":")" + juce::String::repeatedString ("x", 70000) + "\"}"), "it is larger than 65536 bytes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeFile (c.bytes);

        {
            kvl::RememberedChoices choices (file);
            EXPECT_FALSE (choices.languageId().has_value());
            EXPECT_FALSE (choices.scalePercent().has_value());
            EXPECT_TRUE (log.all().contains ("settings file " + file.getFullPathName() + " is ignored: " + c.note)) << log.all();

            // No flush: leaving the scope destroys the choices, and the check below shows that the
            // destructor writes the file.
            choices.rememberScale (125);
        }

        EXPECT_EQ (juce::JSON::toString (members(), true), R"({"scale": 125})");
    }
}

// The checks below show "pt" reading as language 6 and 150 as a valid scale; everything else must
// be noted with its value as written.
TEST_F (RememberedChoices, ValuesTheSettingsDoNotOfferAreIgnoredAndLeftAlone)
{
    const struct
    {
        const char* text;
        const char* noted;
    } cases[] = {
        { R"({"language":"EN","scale":150})", R"("language" is ignored: "EN")" },
        { R"({"language":2,"scale":150})", R"("language" is ignored: 2)" },
        { R"({"language":"pt","scale":130})", R"("scale" is ignored: 130)" },
        { R"({"language":"pt","scale":"200"})", R"("scale" is ignored: "200")" },
        { R"({"language":"pt","scale":200.5})", R"("scale" is ignored: 200.5)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        writeFile (c.text);
        const kvl::RememberedChoices choices (file);
        const auto original = juce::JSON::parse (c.text);

        EXPECT_EQ (choices.languageId(), original["language"] == juce::var ("pt") ? std::optional<int> (6) : std::nullopt);
        EXPECT_EQ (choices.scalePercent(), original["scale"] == juce::var (150) ? std::optional<int> (150) : std::nullopt);
        EXPECT_TRUE (log.all().contains (c.noted)) << log.all();
        // Reading alone never rewrites the file, so the ignored values stay exactly as they were
        // written.
        EXPECT_EQ (file.loadFileAsString(), c.text);
    }
}

TEST_F (RememberedChoices, AChoiceReplacesTheFileInOneStepNeverWritingIntoIt)
{
    writeFile (R"({"language":"fr"})");
    const auto link = file.getSiblingFile ("old-settings.json");
    // A hard link gives the same file a second name; writing into the file in place would change
    // both names.
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    {
        kvl::RememberedChoices choices (file);
        choices.rememberScale (200);
    }

    // A file written in place would have changed under its other name too;
    // a replaced one leaves that name with the old text.
    EXPECT_EQ (link.loadFileAsString(), R"({"language":"fr"})");
    EXPECT_EQ (juce::JSON::toString (members(), true), R"({"language": "fr", "scale": 200})");
    // Expected are the settings file and the link, with no temporary file left beside them.
    EXPECT_EQ (filesBesideIt().size(), 2) << filesBesideIt().joinIntoString (", ");
}

TEST_F (RememberedChoices, AFolderThatCannotBeMadeLosesOnlyTheWriteWithANote)
{
    // A file where the folder should be.
    file.getParentDirectory().getParentDirectory().createDirectory();
    // A plain file sits where the settings folder has to be made, so creating that folder must
    // fail.
    ASSERT_TRUE (file.getParentDirectory().replaceWithText ("in the way"));

    kvl::RememberedChoices choices (file);
    choices.rememberLanguage (4);
    // flush still reports true: the failed write only produces a log note, and the in-memory
    // choice of 4 stays.
    ASSERT_TRUE (choices.flush());

    EXPECT_EQ (choices.languageId(), 4);
    EXPECT_TRUE (log.all().contains ("the settings file could not be written: cannot create")) << log.all();
}

TEST (UserConfigFolder, FollowsAnAbsoluteXdgConfigHomeElseTheHomesConfig)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // An absolute value is used as it is; a relative value, an empty value or no variable at all
    // falls back to .config in the home folder.
    const std::pair<const char*, juce::File> cases[] = {
        { "/tmp/kvl-config", juce::File ("/tmp/kvl-config/kvl-software-center") },
        { "relative/config", home.getChildFile (".config/kvl-software-center") },
        { "", home.getChildFile (".config/kvl-software-center") },
        { nullptr, home.getChildFile (".config/kvl-software-center") },
    };

    for (const auto& [value, expected] : cases)
    {
        // A null value leaves the variable unset for this pass, as the trace message below shows.
        const kvl::test::ScopedEnvironment config ("XDG_CONFIG_HOME", value);
        EXPECT_EQ (kvl::platform::userConfigFolder(), expected) << (value != nullptr ? value : "(unset)");
    }
}
