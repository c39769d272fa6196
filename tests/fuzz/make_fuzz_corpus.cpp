// Writes the seed corpora of the fuzz targets: make_fuzz_corpus <corpus directory>. Each seed
// is a small valid input in its target's format, built with the program's own message code.
#include "common/picture/ImagePayload.h"
#include "common/picture/PictureCompressor.h"
#include "common/picture/RunLengthCode.h"
#include "common/wire/ClipboardMessages.h"
#include "common/wire/ExtensionBlock.h"
#include "common/wire/MessageHeader.h"
#include "common/wire/WindowList.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The simulated desktop of fuzz_host_dispatch: its first window and the desktop.
constexpr std::uint32_t kFirstWindow = 0x00A00001;
// Equals the handle 0x200 that viewerWindows lists for the desktop.
constexpr std::uint32_t kDesktop = 0x00000200;
// The window fuzz_viewer_replies lists, and the picture its view asks for it.
constexpr std::uint32_t kViewerWindow = 0x00A00001;
// 160 x 120 gives 19200 pixels, one 16-bit word each in viewerSeeds.
constexpr std::int32_t kPictureWidth = 160;
constexpr std::int32_t kPictureHeight = 120;

// Returns a header as initMessageHeader leaves it, with only the command changed; every seed
// message starts from these defaults. The buffer is aligned to 4 and four bytes longer than a
// header.
hv::MessageHeader message(std::uint32_t command)
{
    alignas(4) std::uint8_t buffer[hv::HEADER_SIZE + 4];
    hv::initMessageHeader(buffer);
    hv::MessageHeader header = hv::headerOf(buffer);
    header.command = command;
    return header;
}

// Copies the header's in-memory bytes as they are, so multi-byte fields appear in this machine's
// byte order.
Bytes bytesOf(const hv::MessageHeader& header)
{
    Bytes bytes(hv::HEADER_SIZE);
    std::memcpy(bytes.data(), &header, hv::HEADER_SIZE);
    return bytes;
}

// A record of the program targets: a control byte, then the message.
void addRecord(Bytes& input, std::uint8_t control, const Bytes& message)
{
    // No length is written, so records follow each other directly.
    input.push_back(control);
    input.insert(input.end(), message.begin(), message.end());
}

void write(const fs::path& dir, const std::string& name, const Bytes& bytes)
{
    // Creating the directory again is harmless; the file of that name is overwritten.
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
}

plat::BITMAP pictureBitmap(std::int32_t width, std::int32_t height)
{
    plat::BITMAP bitmap{};
    bitmap.bmWidth = width;
    bitmap.bmHeight = height;
    // Rounds each row up to a multiple of 4 bytes: width 64 gives (1024 + 31) / 32 * 4 = 128,
    // width 160 gives 320, and width 3 gives 8 instead of 6.
    bitmap.bmWidthBytes = (width * 16 + 31) / 32 * 4;
    bitmap.bmPlanes = 1;
    bitmap.bmBitsPixel = 16;
    return bitmap;
}

// Every request asks for a 64 x 48, 16-bit picture, whatever the rectangle passed as known; token
// 0 is a first request, followUpToken(0) a follow-up.
hv::MessageHeader imageRequest(std::uint32_t hwnd, std::uint32_t token, plat::RECT known)
{
    hv::MessageHeader request = message(hv::CMD_GET_IMAGE);
    request.hwnd = hwnd;
    request.bitmap = pictureBitmap(64, 48);
    request.frameToken = token;
    request.windowRect = known;
    return request;
}

hv::MessageHeader mouse(std::uint32_t action, std::int32_t x, std::int32_t y, std::int32_t wheel = 0)
{
    // An input message carries no command; the action and coordinates are set on the first
    // simulated window.
    hv::MessageHeader header = message(hv::CMD_NONE);
    header.hwnd = kFirstWindow;
    header.mouseAction = action;
    header.mouseX = x;
    header.mouseY = y;
    header.wheelDelta = wheel;
    return header;
}

hv::MessageHeader key(std::uint32_t keyMessage, std::uint32_t virtualKey, std::uint32_t scanCode)
{
    hv::MessageHeader header = message(hv::CMD_NONE);
    header.hwnd = kFirstWindow;
    header.keyMessage = keyMessage;
    header.keyWParam = virtualKey;
    // Bit layout of a keystroke lParam: repeat count 1, scan code in bits 16 to 23, and bits 30
    // and 31 set only for a key up. For 'A' (0x41, scan 0x1E) a key down gives 0x001E0001 and a
    // key up 0xC01E0001.
    header.keyLParam = 1u | scanCode << 16 | (keyMessage == hv::KEYMSG_KEYUP ? 0xC0000000u : 0u);
    return header;
}

// Each file is a sequence of control-byte records; identical requests are repeated under different
// control bytes to reach different branches of the target.
void hostSeeds(const fs::path& dir)
{
    const plat::RECT first{40, 30, 360, 270};
    Bytes list;
    addRecord(list, 0, bytesOf(message(hv::CMD_GET_WINDOW_LIST)));
    write(dir, "window_list_request", list);

    Bytes pictures;
    addRecord(pictures, 0, bytesOf(imageRequest(kFirstWindow, 0, first)));
    // The same follow-up is sent twice, first with control 0 and then with control 1.
    addRecord(pictures, 0, bytesOf(imageRequest(kFirstWindow, hv::followUpToken(0), first)));
    addRecord(pictures, 1, bytesOf(imageRequest(kFirstWindow, hv::followUpToken(0), first)));
    write(dir, "image_requests", pictures);

    Bytes desktop;
    addRecord(desktop, 0, bytesOf(imageRequest(kDesktop, 0, plat::RECT{0, 0, 1024, 768})));
    write(dir, "desktop_request", desktop);

    Bytes moved;
    addRecord(moved, 0, bytesOf(imageRequest(kFirstWindow, 0, first)));
    addRecord(moved, 2, bytesOf(imageRequest(kFirstWindow, hv::followUpToken(0), first)));
    write(dir, "size_changed", moved);

    Bytes clicks;
    addRecord(clicks, 0, bytesOf(mouse(hv::MOUSE_MOVE, 10, 20)));
    addRecord(clicks, 0, bytesOf(mouse(hv::MOUSE_LDOWN, 10, 20)));
    addRecord(clicks, 0, bytesOf(mouse(hv::MOUSE_LUP, 10, 20)));
    addRecord(clicks, 0, bytesOf(mouse(hv::MOUSE_RDOWN, 30, 40)));
    addRecord(clicks, 0, bytesOf(mouse(hv::MOUSE_RUP, 30, 40)));
    addRecord(clicks, 0, bytesOf(mouse(hv::MOUSE_WHEEL, 30, 40, -240)));
    write(dir, "mouse_actions", clicks);

    Bytes keys;
    addRecord(keys, 0, bytesOf(key(hv::KEYMSG_KEYDOWN, 0x41, 0x1E)));
    addRecord(keys, 0, bytesOf(key(hv::KEYMSG_KEYUP, 0x41, 0x1E)));
    addRecord(keys, 0, bytesOf(key(hv::KEYMSG_SYSKEYDOWN, 0x12, 0x38)));
    // The Alt key down (virtual key 0x12, scan 0x38) has no matching key up before this release
    // message.
    addRecord(keys, 0, bytesOf(message(hv::CMD_RELEASE_KEYS)));
    write(dir, "keys", keys);

    // A viewer that offers compressed pictures and keeps several asked for: the list, a whole
    // picture, follow-ups before and after a change, each with its serial.
    const auto offering = [](hv::MessageHeader m, std::uint32_t serial) {
        // The header is taken by value, so the request passed in is not changed; the serial rises
        // by one with each request of the seed.
        hv::setExtension(m, hv::ExtensionBlock{hv::EXTENSION_MAGIC, hv::KNOWN_FEATURES, serial, 0, {}});
        return bytesOf(m);
    };
    Bytes extended;
    addRecord(extended, 0, offering(message(hv::CMD_GET_WINDOW_LIST), 0));
    addRecord(extended, 0, offering(imageRequest(kFirstWindow, 0, first), 1));
    addRecord(extended, 4, offering(imageRequest(kFirstWindow, hv::followUpToken(0), first), 2));
    addRecord(extended, 1, offering(imageRequest(kFirstWindow, hv::followUpToken(0), first), 3));
    addRecord(extended, 0, offering(imageRequest(kDesktop, 0, plat::RECT{0, 0, 1024, 768}), 4));
    write(dir, "offering_viewer", extended);

    // Whole pictures and a follow-up while the send ring is nearly full: they go out as it
    // drains, and the requests behind them wait.
    const auto large = [&](std::uint32_t token) {
        // 256 x 256 at 32 bits per pixel needs 1024 bytes a row, so the stride pictureBitmap
        // computed for 16 bits (512) is replaced.
        hv::MessageHeader request = imageRequest(kFirstWindow, token, first);
        request.bitmap = pictureBitmap(256, 256);
        request.bitmap.bmBitsPixel = 32;
        request.bitmap.bmWidthBytes = 1024;
        return request;
    };
    Bytes drained;
    // Control bytes combine as bits: 8 | 4 is 12.
    addRecord(drained, 8 | 4, bytesOf(large(0)));
    addRecord(drained, 4, offering(large(hv::followUpToken(0)), 1));
    addRecord(drained, 1, offering(large(hv::followUpToken(0)), 2));
    write(dir, "full_send_ring", drained);

    // An image request carrying a click, as the viewer sends a continuation.
    hv::MessageHeader clickWithRequest = imageRequest(kFirstWindow, 0, first);
    // Mouse fields are set on an image request rather than on a separate input message.
    clickWithRequest.mouseAction = hv::MOUSE_LDOWN;
    clickWithRequest.mouseX = 5;
    clickWithRequest.mouseY = 5;
    Bytes combined;
    addRecord(combined, 0, bytesOf(clickWithRequest));
    write(dir, "request_with_click", combined);
}

Bytes windowListMessage(const std::vector<hv::RemoteWindowEntry>& entries)
{
    // The list is built into a buffer of the largest message size and then cut to the length the
    // builder returns.
    Bytes buffer(hv::MAX_MESSAGE_SIZE);
    const std::uint32_t length = hv::buildWindowListMessage(entries, buffer.data());
    buffer.resize(length);
    return buffer;
}

std::vector<hv::RemoteWindowEntry> viewerWindows()
{
    hv::RemoteWindowEntry desktop;
    desktop.handle = 0x200;
    desktop.title = u"DESKTOP";
    desktop.programName = u"DESKTOP";
    desktop.rect = plat::RECT{0, 0, 1024, 768};
    hv::RemoteWindowEntry window;
    window.handle = kViewerWindow;
    window.title = u"notes";
    window.programName = u"EDITOR";
    // The window's rectangle matches the picture size the replies carry.
    window.rect = plat::RECT{0, 0, kPictureWidth, kPictureHeight};
    // The list's first window becomes the target.
    return {window, desktop};
}

// The picture messages of one encoded picture, cut into `pieces` chunks.
std::vector<Bytes> pictureMessages(const Bytes& encoded, std::uint32_t compressed, std::uint32_t token, int pieces)
{
    hv::MessageHeader reply = message(hv::CMD_IMAGE);
    reply.hwnd = kViewerWindow;
    reply.bitmap = pictureBitmap(kPictureWidth, kPictureHeight);
    reply.compressed = compressed;
    reply.frameToken = token;
    reply.imageStatus = hv::IMAGE_OK;
    reply.windowRect = plat::RECT{0, 0, kPictureWidth, kPictureHeight};
    std::vector<Bytes> messages;
    // The chunk size rounds up: 10 bytes in 3 pieces gives 4, 4 and 2. Rounding can give fewer
    // chunks than asked (9 bytes in 4 pieces gives three of 3), and empty input gives no messages.
    const std::size_t piece = (encoded.size() + pieces - 1) / pieces;
    for (std::size_t offset = 0; offset < encoded.size(); offset += piece) {
        const std::size_t size = std::min(piece, encoded.size() - offset);
        hv::MessageHeader header = reply;
        // dataSize counts the descriptor and this chunk's bytes, not the header.
        header.dataSize = static_cast<std::uint32_t>(sizeof(hv::ChunkDescriptor) + size);
        // Each chunk names the window, the size of the whole encoding, its own offset and its own
        // size.
        const hv::ChunkDescriptor d{kViewerWindow, static_cast<std::uint32_t>(encoded.size()),
                                    static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)};
        Bytes bytes = bytesOf(header);
        // The descriptor's raw bytes follow the header, then the chunk's part of the encoding.
        const auto* db = reinterpret_cast<const std::uint8_t*>(&d);
        bytes.insert(bytes.end(), db, db + sizeof d);
        bytes.insert(bytes.end(), encoded.begin() + static_cast<std::ptrdiff_t>(offset),
                     encoded.begin() + static_cast<std::ptrdiff_t>(offset + size));
        messages.push_back(std::move(bytes));
    }
    return messages;
}

Bytes runCode(const std::vector<std::uint16_t>& words)
{
    // The code buffer holds as many words as the input; n is the number encodeRuns wrote, copied
    // out as bytes in host order.
    std::vector<std::uint16_t> code(words.size());
    const std::size_t n = hv::encodeRuns(words.data(), words.size(), code.data());
    Bytes bytes(n * 2);
    std::memcpy(bytes.data(), code.data(), bytes.size());
    return bytes;
}

hv::MessageHeader statusReply(std::uint32_t status, std::uint32_t subCommand)
{
    hv::MessageHeader reply = message(hv::CMD_IMAGE);
    reply.hwnd = kViewerWindow;
    reply.subCommand = subCommand;
    reply.imageStatus = status;
    reply.bitmap = pictureBitmap(kPictureWidth, kPictureHeight);
    // The rectangle's third value is 40 larger than the bitmap width, 200 against 160.
    reply.windowRect = plat::RECT{0, 0, kPictureWidth + 40, kPictureHeight};
    return reply;
}

void viewerSeeds(const fs::path& dir)
{
    // 160 * 120 = 19200 words.
    const std::size_t words = static_cast<std::size_t>(kPictureWidth) * kPictureHeight;
    std::vector<std::uint16_t> counting(words);
    // Masking keeps every value below 0x8000, so index 32768 would wrap to 0.
    for (std::size_t i = 0; i < words; ++i)
        counting[i] = static_cast<std::uint16_t>(i & 0x7FFF);
    std::vector<std::uint16_t> difference(words, 0);
    // Only rows 3 and 4, words 480 to 799, differ from zero.
    for (std::size_t i = 3 * kPictureWidth; i < 5 * kPictureWidth; ++i)
        difference[i] = 0x1F;

    Bytes list;
    addRecord(list, 0, windowListMessage(viewerWindows()));
    write(dir, "window_list", list);

    // The list, the tick that asks for the target's picture, a whole picture in three chunks,
    // then a difference, as the host answers the follow-up.
    Bytes pictures = list;
    // Only the first chunk after the list gets control byte 1; the rest get 0.
    bool first = true;
    for (const Bytes& m : pictureMessages(runCode(counting), 1, 0, 3)) {
        addRecord(pictures, first ? 1 : 0, m);
        first = false;
    }
    write(dir, "three_chunk_picture", pictures);
    // These records are appended to the same vector after it was written, so
    // picture_and_difference begins with the whole of three_chunk_picture.
    for (const Bytes& m : pictureMessages(runCode(difference), 1, hv::followUpToken(0), 1))
        addRecord(pictures, 0, m);
    write(dir, "picture_and_difference", pictures);

    Bytes raw = list;
    // The words unencoded, 38400 bytes, sent with compression 0 in two chunks of 19200.
    Bytes uncoded(words * 2);
    std::memcpy(uncoded.data(), counting.data(), uncoded.size());
    first = true;
    for (const Bytes& m : pictureMessages(uncoded, 0, 0, 2)) {
        addRecord(raw, first ? 1 : 0, m);
        first = false;
    }
    write(dir, "uncoded_picture", raw);

    // A host that takes several requests and compresses: a whole picture and a difference, each
    // run-length coded and compressed in one context, with the block naming the serials of the
    // viewer's first two requests.
    Bytes compressed = list;
    hv::PictureCompressor compressor;
    // Restarted once before both pictures, so the difference is compressed in the context the
    // whole picture left.
    compressor.restart(words * 2);
    first = true;
    std::uint32_t serial = 1;
    for (const auto* picture : {&counting, &difference}) {
        const Bytes code = runCode(*picture);
        Bytes packed;
        compressor.compress(code.data(), code.size(), packed);
        // Serial 1 sends the whole picture with token 0, serial 2 the difference as a follow-up.
        for (Bytes& m : pictureMessages(packed, hv::COMPRESSED_ZSTD_RUNS, serial == 1 ? 0 : hv::followUpToken(0), 2)) {
            hv::MessageHeader header;
            // The header is read back from the message, given the extension and written back; the
            // descriptor and data after it are untouched.
            std::memcpy(&header, m.data(), hv::HEADER_SIZE);
            hv::setExtension(header, hv::ExtensionBlock{hv::EXTENSION_MAGIC, hv::KNOWN_FEATURES, serial,
                                                        static_cast<std::uint32_t>(code.size()), {}});
            std::memcpy(m.data(), &header, hv::HEADER_SIZE);
            addRecord(compressed, first ? 1 : 0, m);
            first = false;
        }
        ++serial;
    }
    write(dir, "compressed_pictures", compressed);

    Bytes statuses = list;
    // Each status reply is a header alone, with no chunk data after it.
    addRecord(statuses, 1, bytesOf(statusReply(hv::IMAGE_CAPTURE_FAILED, 1)));
    addRecord(statuses, 0, bytesOf(statusReply(hv::IMAGE_OK, 1)));
    addRecord(statuses, 0, bytesOf(statusReply(hv::IMAGE_SIZE_CHANGED, 1)));
    addRecord(statuses, 2, bytesOf(statusReply(hv::IMAGE_NO_WINDOW, 0)));
    write(dir, "status_replies", statuses);
}

void framerSeeds(const fs::path& dir)
{
    // The stream is a window list, a list request and two picture chunks of a 600-word picture of
    // 7s, back to back with no control bytes.
    Bytes stream = windowListMessage(viewerWindows());
    const Bytes request = bytesOf(message(hv::CMD_GET_WINDOW_LIST));
    stream.insert(stream.end(), request.begin(), request.end());
    std::vector<std::uint16_t> words(600, 7);
    for (const Bytes& m : pictureMessages(runCode(words), 1, 0, 2))
        stream.insert(stream.end(), m.begin(), m.end());
    // Whole messages with the stream's capacity in segments of 1, 64 and 1786 bytes, and a
    // small capacity that the window list does not fit.
    for (const auto& [segment, capacity] : {std::pair{0, 0}, std::pair{9, 0}, std::pair{255, 0}, std::pair{9, 3}}) {
        // Each input starts with the segment and capacity bytes, then the whole stream.
        Bytes input{static_cast<std::uint8_t>(segment), static_cast<std::uint8_t>(capacity)};
        input.insert(input.end(), stream.begin(), stream.end());
        // Names such as stream_9_3 record both bytes.
        write(dir, "stream_" + std::to_string(segment) + "_" + std::to_string(capacity), input);
    }
}

// Records of code size, length and compressed bytes: three pictures of one stream (a whole
// one and two that refer to it), then a fresh stream.
void decompressorSeeds(const fs::path& dir)
{
    std::vector<std::uint16_t> words(4000);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>((i / 7) * 31 % 0x7FFF);
    Bytes stream;
    hv::PictureCompressor compressor;
    for (int picture = 0; picture < 4; ++picture) {
        // Restarting before pictures 0 and 2 means pictures 1 and 3 each continue the context of
        // the picture before them.
        if (picture % 2 == 0)
            compressor.restart(words.size() * 2);
        // Even the first picture is rotated; each one differs from the previous by a shift of 64
        // words.
        std::rotate(words.begin(), words.begin() + 64, words.end());
        const Bytes code = runCode(words);
        Bytes packed;
        compressor.compress(code.data(), code.size(), packed);
        // Two 32-bit words in host order: the run-coded size, then the compressed size.
        const std::uint32_t header[2] = {static_cast<std::uint32_t>(code.size()), static_cast<std::uint32_t>(packed.size())};
        const auto* h = reinterpret_cast<const std::uint8_t*>(header);
        stream.insert(stream.end(), h, h + sizeof header);
        stream.insert(stream.end(), packed.begin(), packed.end());
    }
    write(dir, "four_pictures", stream);
}

// Records of a 2-byte length and a message: a text in three chunks, then an empty one.
void clipboardSeeds(const fs::path& dir)
{
    Bytes stream;
    // 100 characters more than two full chunks.
    const std::string text(2 * hv::MAX_CLIPBOARD_CHUNK + 100, 'c');
    for (const std::string& t : {text, std::string()})
        for (const auto& m : hv::clipboardMessages(t, 1)) {
            // Only the low 16 bits of the size are written, low byte first.
            stream.push_back(static_cast<std::uint8_t>(m.size()));
            stream.push_back(static_cast<std::uint8_t>(m.size() >> 8));
            stream.insert(stream.end(), m.begin(), m.end());
        }
    write(dir, "text_and_empty", stream);
}

void decodeSeeds(const fs::path& dir)
{
    // Output sizes, then code words: literals, a run, a marker at the end, an overrun.
    const std::vector<std::vector<std::uint16_t>> seeds = {
        {8, 1, 2, 3, 0x8005, 9, 4},
        {100, 0x8040, 0x1234, 0x8020, 0, 5, 6, 7},
        {4, 0x8010, 3},
        {3, 1, 2, 0x8002},
    };
    int n = 0;
    for (const auto& seed : seeds) {
        // The words are written in host byte order.
        Bytes bytes(seed.size() * 2);
        std::memcpy(bytes.data(), seed.data(), bytes.size());
        write(dir, "code_" + std::to_string(++n), bytes);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Any other argument count prints usage and exits with 2 before anything is written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    // Each target's seeds go into a subdirectory of the root named after it.
    hostSeeds(root / "fuzz_host_dispatch");
    viewerSeeds(root / "fuzz_viewer_replies");
    framerSeeds(root / "fuzz_message_framer");
    decodeSeeds(root / "fuzz_decode_runs");
    decompressorSeeds(root / "fuzz_picture_decompressor");
    clipboardSeeds(root / "fuzz_clipboard_reader");
    return 0;
}
