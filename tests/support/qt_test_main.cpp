// Test main: starts the application object (offscreen platform when no display is set) so
// that sockets, timers and posted messages have a message loop, then runs the tests.
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    plat::ApplicationScope application(argc, argv);
    return RUN_ALL_TESTS();
}
