// The viewer's command line: a host to connect to at once, with or without a port, beside the
// debug switch; help and version; what cannot be used.
#include "Vistelle/ViewerCommandLine.h"

#include <gtest/gtest.h>

using namespace hv;
using namespace hv::vistelle;

TEST(ViewerCommandLine, TakesAHostWithOrWithoutPortBesideTheDebugSwitch)
{
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> host;
        std::optional<std::uint16_t> port;
        // Help and version are expected only from their own switch, and no case gives both or
        // gives them with a host.
        bool help, version;
    } cases[] = {
        {{"Vistelle"}, std::nullopt, std::nullopt, false, false},
        {{"Vistelle", "example.org"}, "example.org", std::nullopt, false, false},
        {{"Vistelle", "10.0.0.2:5901"}, "10.0.0.2", 5901, false, false},
        {{"Vistelle", "-S500", "host:65535"}, "host", 65535, false, false},
        {{"Vistelle", "host:1", "-S500"}, "host", 1, false, false},
        {{"Vistelle", "--help"}, std::nullopt, std::nullopt, true, false},
        {{"Vistelle", "--version"}, std::nullopt, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ViewerCommandLine line = parseViewerCommandLine(c.arguments);
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.hostName, c.host);
        EXPECT_EQ(line.port, c.port);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
    }
}

TEST(ViewerCommandLine, RefusesWhatItCannotUse)
{
    // Each list must give a non-empty error: an unknown switch, two hosts, a port of 0 or 65536, a
    // port with a non-digit, an empty port, an empty host, and "::1", whose colons split into no
    // usable host and port.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"Vistelle", "--fast"},
             {"Vistelle", "a", "b"},
             {"Vistelle", "host:0"},
             {"Vistelle", "host:65536"},
             {"Vistelle", "host:12x"},
             {"Vistelle", "host:"},
             {"Vistelle", ":5900"},
             {"Vistelle", "::1"},
         }) {
        SCOPED_TRACE(arguments.back());
        const ViewerCommandLine line = parseViewerCommandLine(arguments);
        EXPECT_NE(line.error, "");
        // With a single argument a refused line must not report a host either, so "host:0" cannot
        // leave "host" behind; only the two-host list is allowed to keep one.
        EXPECT_FALSE(line.hostName && arguments.size() == 2);
    }
}
