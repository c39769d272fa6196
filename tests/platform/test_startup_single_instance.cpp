// The named single-instance lock, in both of its places: the user's runtime directory and,
// without one, the abstract socket namespace.
#include "platform/core/LastError.h"
#include "platform/core/SingleInstance.h"
#include "tests/platform/StartupTestSupport.h"

#include <gtest/gtest.h>

using namespace plat;
using startuptest::LockHolder;

namespace {

// Where the lock lives; every test runs once for each place.
enum class LockPlace { RuntimeDirectory, AbstractSocket };

class SingleInstance : public testing::TestWithParam<LockPlace> {
protected:
    startuptest::TempDir runtime;
    // The runtime case points XDG_RUNTIME_DIR at a fresh temporary directory, while the abstract
    // case passes null to ScopedEnv.
    startuptest::ScopedEnv env{"XDG_RUNTIME_DIR", GetParam() == LockPlace::RuntimeDirectory ? runtime.path().c_str() : nullptr};
};

// Gives each instantiation a readable suffix instead of a number.
std::string placeName(const testing::TestParamInfo<LockPlace>& info)
{
    return info.param == LockPlace::RuntimeDirectory ? "RuntimeDirectory" : "AbstractSocket";
}

} // namespace

TEST_P(SingleInstance, SecondCreationReportsAlreadyExistsUntilTheFirstIsClosed)
{
    const std::string name = startuptest::uniqueLockName("twice");
    HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // GetLastError is read right after each CreateMutexW, before any later call can overwrite it.
    HANDLE second = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(second, nullptr);   // a handle all the same, as the caller expects
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(second));

    // Closing the last handle frees the name, so the third creation meets no existing lock.
    EXPECT_TRUE(CloseHandle(first));
    HANDLE third = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(third);
}

TEST_P(SingleInstance, AnotherProcessHoldsTheNameUntilItIsKilled)
{
    const std::string name = startuptest::uniqueLockName("holder");
    LockHolder holder(name);
    ASSERT_EQ(holder.state(), LockHolder::State::Held);

    HANDLE refused = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(refused);

    // Killing the holder outright must still free the name, so a process that dies without cleanup
    // does not block the next start.
    holder.killHard();
    HANDLE after = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(after);
}

TEST_P(SingleInstance, NamesAreKeptApartAndAwkwardNamesAreSafe)
{
    const std::string base = startuptest::uniqueLockName("apart");
    HANDLE a = CreateMutexW(nullptr, TRUE, (base + "-a").c_str());
    HANDLE b = CreateMutexW(nullptr, TRUE, (base + "-b").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Separators and parent references cannot lead the lock out of its place.
    HANDLE odd = CreateMutexW(nullptr, TRUE, ("../" + base + "/Global\\x\n" + std::string(400, 'z')).c_str());
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(odd);
    CloseHandle(a);
    CloseHandle(b);

    // Unnamed mutexes never exist already.
    HANDLE unnamed1 = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE unnamed2 = CreateMutexW(nullptr, FALSE, "");
    // Success after both unnamed creations shows that neither matched an existing name.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(unnamed1);
    CloseHandle(unnamed2);
    // A null handle cannot be closed.
    EXPECT_FALSE(CloseHandle(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Places, SingleInstance, testing::Values(LockPlace::RuntimeDirectory, LockPlace::AbstractSocket),
                         placeName);
