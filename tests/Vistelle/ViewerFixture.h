// The viewer's main window built as the program builds it, with its INI file in a directory of
// its own, message boxes recorded instead of shown, and a scripted host on a loopback port
// that the INI file names.
#pragma once

#include "Vistelle/VistelleDlg.h"
#include "Vistelle/VistelleTemplates.h"
#include "common/app/Startup.h"
#include "platform/core/IniFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "tests/Vistelle/ScriptedHost.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vtest {

using hvtest::runLoopFor;
using hvtest::runLoopUntil;

inline std::filesystem::path freshDirectory()
{
    static const auto run = std::chrono::steady_clock::now().time_since_epoch().count();
    static int counter = 0;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vistelle-test-" + std::to_string(run) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

class ViewerTest : public testing::Test {
protected:
    void SetUp() override
    {
        directory = freshDirectory();
        hv::programDirectory = directory.string();
        writeSetting(hv::vistelle::HOST_NAME_KEY, "127.0.0.1");
        writeSetting(hv::vistelle::CONNECT_PORT_KEY, std::to_string(host.port));
        plat::SetResources(&hv::vistelle::vistelleResources());
        plat::SetMessageBoxHook([this](const std::string& text, const std::string&, plat::UINT) {
            boxes.push_back(text);
            return plat::IDOK;
        });
        openMainWindow();
    }

    void TearDown() override
    {
        main.reset();
        plat::SetMessageBoxHook({});
        plat::SetResources(nullptr);
        hv::programDirectory.clear();
        std::filesystem::remove_all(directory);
    }

    void openMainWindow()
    {
        main = std::make_unique<hv::vistelle::CVistelleDlg>();
        ASSERT_TRUE(main->Create(hv::vistelle::IDD_VISTELLE_DIALOG));
    }

    std::string iniPath() const { return (directory / hv::vistelle::VIEWER_INI_FILE).string(); }
    void writeSetting(const char* key, const std::string& value)
    {
        plat::WritePrivateProfileStringW(hv::vistelle::SETTINGS_SECTION, key, value.c_str(), iniPath());
    }

    hv::vistelle::CComDlg& com() { return main->controlPanel.controllerDialog; }
    hv::vistelle::CDispImage& view() { return main->controlPanel.view; }
    static hv::CTcpCom& manager() { return *hv::CTcpCom::instance(); }

    void pressConnect() { com().GetDlgItem(hv::vistelle::IDC_CONNECT)->SendMessage(plat::BM_CLICK); }
    std::string text(int id) { return com().GetDlgItemText(id); }

    void connect()
    {
        pressConnect();
        ASSERT_TRUE(runLoopUntil([&] { return host.connected() && manager().comState == hv::COM_CONNECTED; }));
    }

    // The one-second tick, at once.
    void tick() { com().SendMessage(plat::WM_TIMER, hv::vistelle::TIMER_WINDOW_LIST); }

    // The view's client size set directly.
    void sizeView(int width, int height)
    {
        RECT place;
        view().GetWindowRect(&place);
        main->controlPanel.ScreenToClient(&place);
        view().MoveWindow(place.left, place.top, width, height, plat::TRUE);
    }

    // Connects, lets the host list `windows`, ticks so that the first becomes the target, and
    // waits for the first image request.
    hv::MessageHeader startPictures(std::vector<hv::RemoteWindowEntry> windows)
    {
        host.windows = std::move(windows);
        connect();
        com().sendWindowListRequest();
        EXPECT_TRUE(runLoopUntil([&] { return !com().receivedWindows.empty(); }));
        tick();
        EXPECT_TRUE(runLoopUntil([&] { return !host.imageRequests().empty(); }));
        return host.imageRequests().empty() ? hv::MessageHeader{} : host.imageRequests().back();
    }

    // Waits for the image request after the first `count`.
    hv::MessageHeader nextRequest(std::size_t count)
    {
        EXPECT_TRUE(runLoopUntil([&] { return host.imageRequests().size() > count; }));
        return host.imageRequests().size() > count ? host.imageRequests()[count] : hv::MessageHeader{};
    }

    // Sends a whole picture for `request` and waits for the view to show it painted.
    void showPicture(const hv::MessageHeader& request, const Bytes& raw)
    {
        host.sendAll(ScriptedHost::pictureMessages(request, raw));
        EXPECT_TRUE(runLoopUntil([&] {
            return view().shownWindow() == request.hwnd && view().paintedSize().cx > 0 && !view().picture().IsNull();
        }));
    }

    using RECT = plat::RECT;
    std::filesystem::path directory;
    ScriptedHost host;
    std::vector<std::string> boxes;
    std::unique_ptr<hv::vistelle::CVistelleDlg> main;
};

// A 16-bit pixel array of width x height whose words count up from `seed` (no three equal
// neighbours, so it codes to literals only).
inline Bytes countingPicture(int width, int height, std::uint16_t seed = 0)
{
    Bytes raw(static_cast<std::size_t>(plat::PixelArrayRowBytes(width, 16)) * height);
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        const auto word = static_cast<std::uint16_t>((seed + i / 2) & 0x7FFF);
        std::memcpy(raw.data() + i, &word, 2);
    }
    return raw;
}

// A 16-bit pixel array of one colour.
inline Bytes flatPicture(int width, int height, std::uint16_t colour)
{
    Bytes raw(static_cast<std::size_t>(plat::PixelArrayRowBytes(width, 16)) * height);
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
        std::memcpy(raw.data() + i, &colour, 2);
    return raw;
}

} // namespace vtest
