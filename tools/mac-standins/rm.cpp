// Stand-in for the file remover, as an uninstallation runs it behind the
// administrator prompt:
//   rm [-R | -r] [-f] [--] FILE...
// Each operand is removed without following symbolic links: a link is
// removed itself, never what it points at, and a folder (with -R) is emptied
// through descriptors opened without following links, so nothing outside it
// is ever reached. Only entries inside the emulated root can be removed; any
// other operand fails as a path the system protects would on a Mac
// ("Operation not permitted"), which also keeps a stand-in running as root
// away from this machine's own files.
//
// Test switch: the file "rm-protected" in the stand-in state folder lists
// macOS paths (one per line) that the system refuses to remove, as it does
// with protected files; the folders holding them are then not empty and stay.
//
// Errors go to standard error ("rm: PATH: REASON"); the status is 1 when
// anything could not be removed, else 0.

#include "platform/EmulatedRoot.h"
#include "platform/Locations.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Options
{
    bool recursive = false;
    bool force = false;
};

std::set<std::string> protectedPaths()
{
    std::set<std::string> paths;
    const auto listed = kvl::platform::standInStateFolder().getChildFile ("rm-protected").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (listed))
        if (line.trim().isNotEmpty())
            paths.insert (line.trim().toStdString());

    return paths;
}

class Remover
{
public:
    Remover (Options o, std::string rootPath) : options (o),
                                                root (std::move (rootPath)),
                                                protectedList (protectedPaths()) {}

    /** Removes one operand; false when something stayed. */
    bool removeOperand (std::string operand)
    {
        while (operand.size() > 1 && operand.back() == '/')
            operand.pop_back();

        const auto slash = operand.rfind ('/');
        const auto parent = slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/")
                                                                                        : operand.substr (0, slash);
        const auto name = slash == std::string::npos ? operand : operand.substr (slash + 1);

        if (name.empty() || name == "." || name == "..")
            return report (operand, "\".\" and \"..\" may not be removed");

        char resolved[PATH_MAX];

        if (::realpath (parent.c_str(), resolved) == nullptr)
            return options.force && errno == ENOENT ? true : report (operand, std::strerror (errno));

        const std::string realParent (resolved);

        if (realParent != root && realParent.compare (0, root.size() + 1, root + "/") != 0)
            return report (operand, std::strerror (EPERM));

        const auto folder = ::open (realParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (folder < 0)
            return report (operand, std::strerror (errno));

        const auto macParent = realParent.substr (root.size());
        const auto removed = removeAt (folder, name, macParent + "/" + name, operand);
        ::close (folder);
        return removed;
    }

private:
    bool report (const std::string& path, const std::string& reason)
    {
        std::cerr << "rm: " << path << ": " << reason << std::endl;
        return false;
    }

    bool removeAt (int folder, const std::string& name, const std::string& macPath, const std::string& shown)
    {
        struct stat info
        {
        };

        if (::fstatat (folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return options.force && errno == ENOENT ? true : report (shown, std::strerror (errno));

        if (protectedList.count (macPath) > 0)
            return report (shown, std::strerror (EPERM));

        if (! S_ISDIR (info.st_mode))
            return ::unlinkat (folder, name.c_str(), 0) == 0 || report (shown, std::strerror (errno));

        if (! options.recursive)
            return report (shown, "is a directory");

        const auto inside = removeChildren (folder, name, macPath, shown);
        return (::unlinkat (folder, name.c_str(), AT_REMOVEDIR) == 0 || report (shown, std::strerror (errno))) && inside;
    }

    bool removeChildren (int folder, const std::string& name, const std::string& macPath, const std::string& shown)
    {
        const auto fd = ::openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
            return report (shown, std::strerror (errno));

        auto* listing = ::fdopendir (fd);

        if (listing == nullptr)
        {
            ::close (fd);
            return report (shown, std::strerror (errno));
        }

        std::vector<std::string> children;

        while (const auto* entry = ::readdir (listing))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                children.emplace_back (entry->d_name);

        bool all = true;

        for (const auto& child : children)
            all = removeAt (::dirfd (listing), child, macPath + "/" + child, shown + "/" + child) && all;

        ::closedir (listing);
        return all;
    }

    Options options;
    std::string root;
    std::set<std::string> protectedList;
};

int usage()
{
    std::cerr << "usage: rm [-f | -i] [-dIPRrvWx] file ..." << std::endl;
    return 64;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    int i = 1;

    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i)
    {
        if (std::strcmp (argv[i], "--") == 0)
        {
            ++i;
            break;
        }

        for (const char* flag = argv[i] + 1; *flag != '\0'; ++flag)
        {
            if (*flag == 'R' || *flag == 'r')
                options.recursive = true;
            else if (*flag == 'f')
                options.force = true;
            else
                return usage();
        }
    }

    if (i >= argc)
        return options.force ? 0 : usage();

    char resolvedRoot[PATH_MAX];

    if (::realpath (kvl::platform::root().getFullPathName().toRawUTF8(), resolvedRoot) == nullptr)
    {
        std::cerr << "rm: the emulated root is not available" << std::endl;
        return 1;
    }

    Remover remover (options, resolvedRoot);
    bool all = true;

    for (; i < argc; ++i)
        all = remover.removeOperand (argv[i]) && all;

    return all ? 0 : 1;
}
