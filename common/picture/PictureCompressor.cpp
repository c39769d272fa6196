/*
 * Wraps a streaming zstd compression context and a decompression context, each in a State owned by
 * its object and freed in the destructor. restart sets the compressor's level and a window sized
 * to the picture, and each compress then flushes one picture into the output while keeping earlier
 * pictures as history until the next restart. The decompressor caps the window it accepts and must
 * produce exactly the caller's byte count.
 */
#include "common/picture/PictureCompressor.h"

#define ZSTD_STATIC_LINKING_ONLY   // ZSTD_WINDOWLOG_MIN
#include <zstd.h>

#include <algorithm>

namespace hv {

namespace {

// The smallest window that holds a picture of that many bytes, within the library's bounds
// and ours.
int windowLogFor(std::size_t pictureBytes)
{
    // Starts at the library minimum and doubles until the picture fits or our cap is hit: 100000
    // bytes gives 17 (131072); zero bytes keeps the minimum.
    int log = ZSTD_WINDOWLOG_MIN;
    while (log < MAX_PICTURE_WINDOW_LOG && (std::size_t{1} << log) < pictureBytes)
        ++log;
    return log;
}

} // namespace

struct PictureCompressor::State {
    ZSTD_CCtx* context = ZSTD_createCCtx();
};

PictureCompressor::PictureCompressor(int level) : state(new State), level(level)
{
    restart(0);
}

PictureCompressor::~PictureCompressor()
{
    ZSTD_freeCCtx(state->context);
    delete state;
}

void PictureCompressor::restart(std::size_t pictureBytes)
{
    ZSTD_CCtx* c = state->context;
    ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLogFor(pictureBytes));
    // Checksums and sizes are the chunks' business: the stream carries the code alone.
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0);
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
}

bool PictureCompressor::compress(const std::uint8_t* code, std::size_t size, std::vector<std::uint8_t>& out)
{
    // compressBound plus slack usually suffices for one flush; the loop below doubles the buffer
    // if not.
    out.resize(ZSTD_compressBound(size) + 64);
    ZSTD_inBuffer in{code, size, 0};
    ZSTD_outBuffer to{out.data(), out.size(), 0};
    for (;;) {
        // ZSTD_e_flush emits everything buffered without ending the frame, so the decompressor can
        // give back every byte while history carries on to the next picture.
        const std::size_t left = ZSTD_compressStream2(state->context, &to, &in, ZSTD_e_flush);
        if (ZSTD_isError(left))
            return false;
        // A zero return with all input consumed means the flush is complete.
        if (left == 0 && in.pos == in.size)
            break;
        if (to.pos == to.size)
            out.resize(out.size() * 2), to.dst = out.data(), to.size = out.size();
    }
    out.resize(to.pos);
    return true;
}

struct PictureDecompressor::State {
    ZSTD_DCtx* context = ZSTD_createDCtx();
};

PictureDecompressor::PictureDecompressor() : state(new State)
{
    restart();
}

PictureDecompressor::~PictureDecompressor()
{
    ZSTD_freeDCtx(state->context);
    delete state;
}

void PictureDecompressor::restart()
{
    ZSTD_DCtx_reset(state->context, ZSTD_reset_session_and_parameters);
    ZSTD_DCtx_setParameter(state->context, ZSTD_d_windowLogMax, MAX_PICTURE_WINDOW_LOG);
}

bool PictureDecompressor::decompress(const std::uint8_t* compressed, std::size_t size, std::uint8_t* code,
                                     std::size_t codeSize)
{
    ZSTD_inBuffer in{compressed, size, 0};
    ZSTD_outBuffer out{code, codeSize, 0};
    while (in.pos < in.size) {
        // If neither position advances, output is full while input remains.
        const std::size_t before = in.pos + out.pos;
        const std::size_t result = ZSTD_decompressStream(state->context, &out, &in);
        if (ZSTD_isError(result))
            return false;
        // Output full with input left over: the picture stands for more than codeSize bytes.
        if (in.pos + out.pos == before)
            return false;
    }
    // Input ran out before codeSize bytes were produced.
    if (out.pos != codeSize)
        return false;
    // Anything the library still holds back would be bytes beyond the picture.
    std::uint8_t extra = 0;
    ZSTD_inBuffer none{nullptr, 0, 0};
    ZSTD_outBuffer spill{&extra, 1, 0};
    // A one-byte probe with no input shows whether decoded bytes are still pending.
    const std::size_t result = ZSTD_decompressStream(state->context, &spill, &none);
    return !ZSTD_isError(result) && spill.pos == 0;
}

} // namespace hv
