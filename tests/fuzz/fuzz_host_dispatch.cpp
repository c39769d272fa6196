// Message sequences from the viewer, handed to the host's dispatch as they come out of the
// receive ring: window-list and image requests, mouse actions and keys, against a simulated
// desktop of a few windows (never a real display). Each input is a connection of its own: a
// fresh desktop and controller; the state between its messages (the previous picture, a held
// request, held keys) carries over as it does on a connection.
//
// Input: records of one control byte and one message, the message as long as its header says
// (headerSize + dataSize, as the framer cuts it). The control byte changes the desktop before
// the message, as the display may between two messages:
//   bit 0  a window's pixels change (which window: bits 4-5)
//   bit 1  that window moves and changes size
//   bit 2  the replies stay in the send ring (else it is emptied after each message, and the
//          host goes on with what waited for room, as when the socket has sent), so that it can
//          fill up
//   bit 3  the send ring is filled to its last two free slots before the message, as when the
//          socket cannot send, so that a picture goes out only as the ring drains
//
// Every reply the host queues must be a message the viewer can take: a header of its own
// length, and picture messages that pass the viewer's chunk check, come in order without the
// chunks of another picture between them, and make a picture that decodes to exactly its
// length (a compressed one through one decompression that starts afresh with every whole
// picture, as the viewer's does).
#include "Hostara/ComDlg.h"
#include "Hostara/HostaraTemplates.h"
#include "Hostara/WindowEnumeration.h"
#include "common/net/TcpCom.h"
#include "common/picture/ImagePayload.h"
#include "common/picture/PictureCompressor.h"
#include "common/wire/ExtensionBlock.h"
#include "common/wire/MessageRing.h"
#include "platform/desktop/SimDesktop.h"
#include "tests/support/FuzzProgram.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <unistd.h>
#include <vector>

namespace {

using namespace plat;
using hvfuzz::check;
using hvfuzz::settle;

// The simulated desktop's windows: two ordinary ones (one with a picture of its own), one
// partly off the screen, and one minimised.
std::vector<HWND> populate(desk::SimDesktop& sim)
{
    sim.addProcess(0x2001, {u"editor", u"/usr/bin/editor", true});
    sim.addProcess(0x2002, {u"terminal", u"/usr/bin/terminal", true});
    std::vector<HWND> windows;
    desk::SimWindow plain;
    plain.title = u"notes";
    plain.processId = 0x2001;
    plain.rect = RECT{40, 30, 360, 270};
    windows.push_back(sim.addWindow(plain));

    desk::SimWindow drawn;
    drawn.title = u"shell";
    drawn.processId = 0x2002;
    drawn.rect = RECT{200, 150, 264, 198};
    drawn.pixels.resize(64 * 48);
    for (std::size_t i = 0; i < drawn.pixels.size(); ++i)
        drawn.pixels[i] = static_cast<std::uint32_t>(i * 0x010203u) & 0x00FFFFFFu;
    windows.push_back(sim.addWindow(drawn));

    desk::SimWindow offScreen = plain;
    offScreen.title = u"wide";
    offScreen.rect = RECT{900, 700, 1200, 900};
    windows.push_back(sim.addWindow(offScreen));

    desk::SimWindow minimised = plain;
    minimised.title = u"hidden";
    minimised.style |= WS_MINIMIZE;
    windows.push_back(sim.addWindow(minimised));
    windows.push_back(sim.desktopWindow());
    return windows;
}

// Large pictures cost seconds each without reaching code that small ones do not: a request
// the host would make a picture for is cut to at most 256 x 256 pixels. Requests it refuses
// (a side not above 0, another depth, too many pixels) keep their values.
void boundPictureSize(std::vector<std::uint8_t>& message)
{
    hv::MessageHeader header;
    std::memcpy(&header, message.data(), hv::HEADER_SIZE);
    if (header.command != hv::CMD_GET_IMAGE || !hv::hostara::pictureCanBeMade(header.bitmap))
        return;
    if (header.bitmap.bmWidth > 256)
        header.bitmap.bmWidth = 1 + header.bitmap.bmWidth % 256;
    if (header.bitmap.bmHeight > 256)
        header.bitmap.bmHeight = 1 + header.bitmap.bmHeight % 256;
    std::memcpy(message.data(), &header, hv::HEADER_SIZE);
}

// The viewer's side of one connection: the picture being put together and the decompression.
struct Viewer {
    hv::PictureAssembler assembler{64u << 20};
    hv::PictureDecompressor decompressor;
    std::vector<std::uint8_t> code;
    std::vector<std::uint8_t> picture;
};

// A completed picture decodes to exactly the length its descriptor names.
void checkPicture(Viewer& viewer, const hv::MessageHeader& reply)
{
    const std::span<const std::uint8_t> sent = viewer.assembler.picture();
    const std::uint64_t length = std::uint64_t(std::uint32_t(reply.bitmap.bmWidthBytes)) * std::uint32_t(reply.bitmap.bmHeight);
    check(reply.bitmap.bmWidthBytes > 0 && reply.bitmap.bmHeight > 0 && length <= (64u << 20), "a picture's size");
    viewer.picture.resize(length);
    if (reply.compressed == hv::COMPRESSED_ZSTD_RUNS) {
        const hv::ExtensionBlock block = hv::extensionOf(reply);
        check(block.magic == hv::EXTENSION_MAGIC && (block.features & hv::FEATURE_COMPRESSED_PICTURES),
              "a compressed picture goes only to a viewer that takes it");
        if (reply.frameToken == 0)
            viewer.decompressor.restart();
        viewer.code.resize(block.codeSize);
        check(block.codeSize <= length && viewer.decompressor.decompress(sent.data(), sent.size(), viewer.code.data(), block.codeSize),
              "a compressed picture decompresses to its code");
        check(hv::decodePicture(viewer.code.data(), viewer.code.size(), 1, viewer.picture.data(), length),
              "the decompressed code decodes to the picture");
        return;
    }
    check(hv::decodePicture(sent.data(), sent.size(), reply.compressed, viewer.picture.data(), length),
          "a picture decodes to exactly its length");
}

// What fills the send ring for control bit 3; the host never sends this command.
constexpr std::uint32_t kFillerCommand = 0xFFFFFFFF;

void fillRing(hv::MessageRing& ring)
{
    alignas(4) std::uint8_t filler[hv::HEADER_SIZE + 4];
    hv::initMessageHeader(filler);
    hv::headerOf(filler).command = kFillerCommand;
    while (ring.freeSlots() > 2)
        ring.put(hv::HEADER_SIZE, filler);
}

// Takes every queued reply and checks that the viewer could read it.
void checkReplies(hv::MessageRing& ring, Viewer& viewer)
{
    static const auto slot = std::make_unique<std::uint8_t[]>(hv::MessageRing::SLOT_SIZE);
    while (ring.take(slot.get())) {
        const hv::MessageHeader& reply = hv::headerOf(slot.get());
        if (reply.command == kFillerCommand)
            continue;
        const std::uint32_t length = hv::messageLength(reply);
        check(reply.signature == hv::MESSAGE_SIGNATURE && reply.headerSize == hv::HEADER_SIZE,
              "a reply starts with a proper header");
        check(length >= hv::HEADER_SIZE && length <= hv::MessageRing::SLOT_SIZE, "a reply fits one slot");
        check(reply.command == hv::CMD_WINDOW_LIST || reply.command == hv::CMD_IMAGE, "a reply is a list or a picture");
        if (reply.command == hv::CMD_IMAGE && length > hv::HEADER_SIZE) {
            hv::PictureChunk chunk{};
            check(hv::readPictureChunk(slot.get(), length, chunk) == hv::ChunkCheck::Valid,
                  "a picture message passes the viewer's check");
            const hv::PictureAssembler::Step step = viewer.assembler.add(chunk);
            check(step != hv::PictureAssembler::Step::Refused, "a picture's chunks come in order, whole");
            if (step == hv::PictureAssembler::Step::Complete)
                checkPicture(viewer, reply);
        }
    }
}

hv::CTcpSockStream* g_stream = nullptr;
// The host's window and panel, the controller's parents; kept for the whole run.
CDialog* g_main = nullptr;
CDialog* g_panel = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (!hvfuzz::startProgram("fuzz_host_dispatch", "fuzz-host", hv::hostara::hostaraResources()))
        return 1;
    // One stream stands for the connection; its rings are emptied for every input.
    g_stream = new hv::CTcpSockStream();
    g_main = new CDialog(hv::hostara::IDD_HOSTARA_DIALOG);
    g_panel = new CDialog(hv::hostara::IDD_CONTROL);
    check(g_main->Create(hv::hostara::IDD_HOSTARA_DIALOG, nullptr) && g_panel->Create(hv::hostara::IDD_CONTROL, g_main),
          "the host's window");
    // Given back before the window registry goes at exit, so that nothing is reported lost.
    std::atexit([] {
        g_main->DestroyWindow();
        settle();
        delete g_panel;
        delete g_main;
        delete g_stream;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    desk::ScopedSimDesktop sim;
    const std::vector<HWND> windows = populate(*sim);

    hv::CTcpCom* com = hv::CTcpCom::instance();
    check(com != nullptr, "the connection manager");
    auto slot = std::make_unique<std::uint8_t[]>(hv::MessageRing::SLOT_SIZE);
    while (g_stream->receiveRing.take(slot.get()) || g_stream->sendRing.take(slot.get())) {
    }
    com->activeStream = g_stream;
    com->comState = hv::COM_CONNECTED;

    std::vector<hv::RemoteWindowEntry> entries;
    hv::hostara::refreshWindowEntries(entries);
    auto dialog = std::make_unique<hv::hostara::CComDlg>();
    check(dialog->Create(hv::hostara::IDD_COM, g_panel), "the controller's dialog");
    dialog->windowEntries = &entries;

    Viewer viewer;
    std::size_t at = 0;
    while (size - at > hv::HEADER_SIZE) {
        const std::uint8_t control = data[at++];
        hv::MessageHeader header;
        std::memcpy(&header, data + at, hv::HEADER_SIZE);
        const std::uint32_t length = hv::messageLength(header);
        if (length < hv::HEADER_SIZE || length > size - at)
            break;   // the framer ends the connection, or the message never arrives whole
        std::vector<std::uint8_t> message(data + at, data + at + length);
        at += length;
        boundPictureSize(message);

        const HWND window = windows[(control >> 4) & 3];
        if (control & 2) {
            if (desk::SimWindow* w = sim->window(window)) {
                w->rect.right += 8 + (control >> 6) * 16;
                w->rect.bottom += 4;
                w->pixels.clear();
            }
        }
        if (control & 3)
            sim->touch(window);
        if (control & 8)
            fillRing(g_stream->sendRing);
        settle();

        g_stream->receiveRing.put(length, message.data());
        dialog->drainReceiveRing();
        settle();
        if (!(control & 4)) {
            checkReplies(g_stream->sendRing, viewer);
            // The socket has sent it all: what waited for room goes on.
            for (int round = 0; round < 64; ++round) {
                dialog->serveImageRequests();
                if (g_stream->sendRing.size() == 0)
                    break;
                checkReplies(g_stream->sendRing, viewer);
            }
        }
    }
    checkReplies(g_stream->sendRing, viewer);

    // The connection ends with the input; the stream stays for the next one.
    com->activeStream = nullptr;
    com->comState = hv::COM_IDLE;
    dialog->DestroyWindow();
    dialog.reset();
    settle();
    return 0;
}
