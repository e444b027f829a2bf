#include "service/SecureStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace
{
/** Sets environment variables while it lives, then restores them. */
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment (const std::map<std::string, std::string>& values)
    {
        for (const auto& [name, value] : values)
        {
            const char* old = std::getenv (name.c_str());
            previous.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
            setenv (name.c_str(), value.c_str(), 1);
        }
    }

    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : previous)
        {
            if (value.has_value())
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};

TEST (UnreachableSecretService, EveryCallFailsWithNotAvailableAndNothingIsWritten)
{
    const juce::TemporaryFile folder;
    const auto base = folder.getFile();
    ASSERT_TRUE (base.createDirectory());
    const auto home = base.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());

    // No bus at the address, a home of our own, and libsecret asked for
    // its file storage: the store must still refuse rather than keep the
    // session anywhere else.
    const ScopedEnvironment environment ({
        { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + base.getChildFile ("no-bus").getFullPathName().toStdString() },
        { "HOME", home.getFullPathName().toStdString() },
        { "XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toStdString() },
        { "XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toStdString() },
        { "XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toStdString() },
        { "XDG_RUNTIME_DIR", base.getFullPathName().toStdString() },
        { "SECRET_BACKEND", "file" },
    });

    const kvl::SecureStore store { "5c0ffee5" };
    EXPECT_EQ (store.save (R"({"token":"a1","expires_at":1900000000})").getErrorMessage(), "Keychain: -25291");

    juce::String text = "left over";
    EXPECT_EQ (store.read (text).getErrorMessage(), "Keychain: -25291");
    EXPECT_TRUE (text.isEmpty());

    EXPECT_EQ (store.erase().getErrorMessage(), "Keychain: -25291");

    const auto written = base.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
    EXPECT_EQ (written.size(), 1) << "only the empty home may exist, found " << written[0].getFullPathName();
    EXPECT_TRUE (base.deleteRecursively());
}
} // namespace
