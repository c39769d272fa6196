// The compression that our own host and viewer put on top of the run-length code (a peer of
// the original format never sees it). One compressor on the host and one decompressor on the
// viewer follow the pictures of a connection in order, each keeping what it has seen of
// earlier pictures, so that content that moved or came back (a scrolled terminal, a stripe
// pattern sliding sideways) costs a reference instead of its bytes. Both start afresh with
// every whole picture, so a picture the viewer had to drop, a time-out or a restart can never
// leave them apart for longer than until the next whole picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hv {

// The fast level: on a slow link the bytes dominate, on a fast one the time; this level keeps
// both low (see docs/benchmarks.md).
inline constexpr int PICTURE_COMPRESSION_LEVEL = 1;
// The history both ends keep reaches back at most 2^26 bytes (64 MiB, the largest picture the
// host makes); the viewer refuses a stream that declares a longer one.
inline constexpr int MAX_PICTURE_WINDOW_LOG = 26;

class PictureCompressor {
public:
    explicit PictureCompressor(int level = PICTURE_COMPRESSION_LEVEL);
    ~PictureCompressor();
    PictureCompressor(const PictureCompressor&) = delete;
    PictureCompressor& operator=(const PictureCompressor&) = delete;

    // Forgets earlier pictures; the next compress starts a new stream whose history holds a
    // picture of pictureBytes (the whole picture's length, which no code exceeds).
    void restart(std::size_t pictureBytes);
    // Compresses one picture's code into `out` (replaced). The output is complete: the
    // decompressor needs nothing after it to give back all `size` bytes. False when the
    // library fails (the stream must then be restarted).
    bool compress(const std::uint8_t* code, std::size_t size, std::vector<std::uint8_t>& out);

private:
    struct State;
    State* state;
    int level;
};

class PictureDecompressor {
public:
    PictureDecompressor();
    ~PictureDecompressor();
    PictureDecompressor(const PictureDecompressor&) = delete;
    PictureDecompressor& operator=(const PictureDecompressor&) = delete;

    // Forgets earlier pictures: the next picture must start a new stream.
    void restart();
    // Decompresses one picture's compressed bytes into exactly codeSize bytes at `code`. False
    // when they are anything else: damaged, standing for fewer or more bytes, or declaring a
    // history longer than 2^MAX_PICTURE_WINDOW_LOG; nothing is written beyond codeSize bytes,
    // and the stream is then broken until restart().
    bool decompress(const std::uint8_t* compressed, std::size_t size, std::uint8_t* code, std::size_t codeSize);

private:
    struct State;
    State* state;
};

} // namespace hv
