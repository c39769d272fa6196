// Message sequences from the host, handed to the viewer's controller as they come out of the
// receive ring: window lists and image replies (picture chunks, differences, the replies
// without picture). Each input is a connection of its own, in a fresh viewer window on Qt's
// offscreen platform; between its messages the controller keeps what it keeps on a connection
// (the list, the target, the request outstanding, the picture half gathered, the last picture).
//
// Input: records of one control byte and one message, the message as long as its header says
// (headerSize + dataSize, as the framer cuts it). The control byte runs the controller's
// timers before the message:
//   bit 0  the one-second tick (the list shown, the target chosen, a picture asked for)
//   bit 1  the image poll
// The view is 160 x 120 pixels, so a target of that size is asked for at that size.
#include "Vistelle/VistelleDlg.h"
#include "Vistelle/VistelleTemplates.h"
#include "common/net/TcpCom.h"
#include "common/wire/MessageRing.h"
#include "tests/support/FuzzProgram.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace plat;
using hvfuzz::check;
using hvfuzz::settle;

constexpr int kViewWidth = 160;
constexpr int kViewHeight = 120;

void emptyRings(hv::CTcpSockStream& stream)
{
    static const auto slot = std::make_unique<std::uint8_t[]>(hv::MessageRing::SLOT_SIZE);
    while (stream.receiveRing.take(slot.get()) || stream.sendRing.take(slot.get())) {
    }
}

// One stream stands for the connection; its rings are emptied for every input.
hv::CTcpSockStream* g_stream = nullptr;

} // namespace

// Fontconfig keeps a cache it allocates on the first text laid out and never gives back.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Without an INI file no host is configured to connect to.
    if (!hvfuzz::startProgram("fuzz_viewer_replies", "fuzz-viewer", hv::vistelle::vistelleResources()))
        return 1;
    g_stream = new hv::CTcpSockStream();
    std::atexit([] {
        settle();
        delete g_stream;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto main = std::make_unique<hv::vistelle::CVistelleDlg>();
    check(main->Create(hv::vistelle::IDD_VISTELLE_DIALOG), "the viewer's window");
    hv::vistelle::CComDlg& com = main->controlPanel.controllerDialog;
    hv::vistelle::CDispImage& view = main->controlPanel.view;
    RECT place;
    view.GetWindowRect(&place);
    main->controlPanel.ScreenToClient(&place);
    view.MoveWindow(place.left, place.top, kViewWidth, kViewHeight, TRUE);

    hv::CTcpCom* manager = hv::CTcpCom::instance();
    check(manager != nullptr, "the connection manager");
    emptyRings(*g_stream);
    manager->activeStream = g_stream;
    manager->comState = hv::COM_CONNECTED;

    std::size_t at = 0;
    while (size - at > hv::HEADER_SIZE) {
        const std::uint8_t control = data[at++];
        hv::MessageHeader header;
        std::memcpy(&header, data + at, hv::HEADER_SIZE);
        const std::uint32_t length = hv::messageLength(header);
        if (length < hv::HEADER_SIZE || length > size - at)
            break;   // the framer ends the connection, or the message never arrives whole

        if (control & 1)
            com.SendMessage(WM_TIMER, hv::vistelle::TIMER_WINDOW_LIST);
        if (control & 2)
            com.SendMessage(WM_TIMER, hv::vistelle::TIMER_IMAGE_POLL);
        g_stream->receiveRing.put(length, data + at);
        at += length;
        com.drainReceiveRing();
        settle();
        // What the viewer sends back is not looked at; the ring must not fill up.
        static const auto slot = std::make_unique<std::uint8_t[]>(hv::MessageRing::SLOT_SIZE);
        while (g_stream->sendRing.take(slot.get())) {
        }
    }

    // The connection ends with the input; the stream stays for the next one.
    manager->activeStream = nullptr;
    manager->comState = hv::COM_IDLE;
    main->DestroyWindow();
    main.reset();
    settle();
    return 0;
}
