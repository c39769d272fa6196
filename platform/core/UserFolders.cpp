/*
 * Finds the program's directory, canonical paths, environment values and the home directory
 * through the filesystem library, the process's link in /proc and the account database. The
 * error_code overloads are used, so failures come back as empty strings or FALSE rather than
 * exceptions.
 */
#include "platform/core/UserFolders.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace plat {

std::string ExecutableDirectory()
{
    std::error_code error;
    // The kernel's link for the running process names its executable file; it is already an
    // absolute path.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty())
        return {};
    return CanonicalPath(executable.parent_path().string());
}

std::string CanonicalPath(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
        return {};
    std::string text = resolved.string();
    // "/usr/bin/" and "/usr/bin" name one directory.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string EnvironmentValue(const char* name)
{
    const char* value = name ? std::getenv(name) : nullptr;
    return value ? std::string(value) : std::string();
}

std::string HomeDirectory()
{
    const std::string home = EnvironmentValue("HOME");
    if (!home.empty() && home.front() == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 when there is no fixed limit; then, or for an answer of 1 MiB or more,
    // 16384 bytes are used.
    std::vector<char> buffer(size > 0 && size < (1 << 20) ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    const std::string directory = found->pw_dir;
    return !directory.empty() && directory.front() == '/' ? directory : std::string();
}

BOOL CreateDirectories(const std::string& path)
{
    if (path.empty())
        return FALSE;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // The result of create_directories is not used: whether it failed or the directory already
    // existed, the answer is whether a directory stands at path now.
    return std::filesystem::is_directory(path, error) ? TRUE : FALSE;
}

} // namespace plat
