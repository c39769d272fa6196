// Helpers for the start-up tests: a scratch directory, a scoped environment variable, files
// in and out, and a child process that holds a named lock until it is killed.
#pragma once

#include "platform/core/LastError.h"
#include "platform/core/SingleInstance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace startuptest {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hvtest-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A scratch directory that a death test's child finds too. The child runs the test again
// from its start, so a directory made there would be another one: the parent makes it and
// names it in the environment, which the child inherits; the parent removes it.
class DeathTestDir {
public:
    DeathTestDir()
    {
        if (const char* inherited = std::getenv(kVariable)) {
            path_ = inherited;
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "hvtest-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            path_ = std::filesystem::canonical(pattern).string();
            ::setenv(kVariable, path_.c_str(), 1);
            owner_ = true;
        }
    }
    ~DeathTestDir()
    {
        if (!owner_)
            return;
        ::unsetenv(kVariable);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    DeathTestDir(const DeathTestDir&) = delete;
    DeathTestDir& operator=(const DeathTestDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    static constexpr const char* kVariable = "HV_DEATH_TEST_DIR";
    std::string path_;
    bool owner_ = false;
};

// Sets (or, with nullptr, removes) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process that creates the named mutex and keeps it until killed.
class LockHolder {
public:
    enum class State { Held, AlreadyExists, Failed };

    explicit LockHolder(const std::string& name)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            plat::HANDLE handle = plat::CreateMutexW(nullptr, plat::TRUE, name.c_str());
            const char state = !handle ? 'F' : plat::GetLastError() == plat::ERROR_ALREADY_EXISTS ? 'E' : 'H';
            [[maybe_unused]] auto written = ::write(fds[1], &state, 1);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        char state = 'F';
        if (pid_ < 0 || ::read(fds[0], &state, 1) != 1)
            state = 'F';
        ::close(fds[0]);
        state_ = state == 'H' ? State::Held : state == 'E' ? State::AlreadyExists : State::Failed;
    }
    ~LockHolder() { killHard(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    State state() const { return state_; }

    // SIGKILL: the holder gets no chance to give anything back itself.
    void killHard()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    State state_ = State::Failed;
};

// Matches a child's output that holds every text of wanted and none of unwanted.
class OutputMatcher : public testing::MatcherInterface<const std::string&> {
public:
    OutputMatcher(std::vector<std::string> wanted, std::vector<std::string> unwanted)
        : wanted_(std::move(wanted)), unwanted_(std::move(unwanted)) {}
    bool MatchAndExplain(const std::string& output, testing::MatchResultListener* listener) const override
    {
        for (const std::string& text : wanted_)
            if (output.find(text) == std::string::npos) {
                *listener << "lacks \"" << text << "\"";
                return false;
            }
        for (const std::string& text : unwanted_)
            if (output.find(text) != std::string::npos) {
                *listener << "holds \"" << text << "\"";
                return false;
            }
        return true;
    }
    void DescribeTo(std::ostream* os) const override { *os << "holds the wanted texts and none of the others"; }

private:
    std::vector<std::string> wanted_;
    std::vector<std::string> unwanted_;
};

inline testing::Matcher<const std::string&> outputWith(std::vector<std::string> wanted, std::vector<std::string> unwanted = {})
{
    return testing::MakeMatcher(new OutputMatcher(std::move(wanted), std::move(unwanted)));
}

// A lock name no other test process uses at the same time.
inline std::string uniqueLockName(const char* what)
{
    return std::string("hv-test-") + what + "-" + std::to_string(::getpid());
}

} // namespace startuptest
