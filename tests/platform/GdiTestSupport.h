// Pictures and references for the drawing-room tests: 32-bit source pictures behind a
// source context, an exact area-average reference in floating point, and PSNR.
#pragma once

#include "platform/gdi/DeviceContext.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace gditest {

// A B, G, R, X picture held in memory.
struct BgrxPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;   // stride width * 4

    BgrxPicture(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4, 0) {}
    std::uint8_t* at(int x, int y) { return bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint8_t* at(int x, int y) const { return bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        std::uint8_t* p = at(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 0;
    }
};

// Smooth gradients with noise and hard edges: enough structure that a wrong weight shows.
inline BgrxPicture texturedPicture(int w, int h, unsigned seed = 7)
{
    BgrxPicture picture(w, h);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-40, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int edge = ((x / 13 + y / 9) % 2) ? 90 : 0;
            auto clamp = [](int v) { return static_cast<std::uint8_t>(std::min(255, std::max(0, v))); };
            picture.set(x, y, clamp(x * 255 / std::max(1, w - 1) + noise(random) / 2),
                        clamp(y * 255 / std::max(1, h - 1) - edge + noise(random)),
                        clamp(128 + edge + noise(random)));
        }
    return picture;
}

// A source context over a picture (not owned); fails on demand.
class PictureSource : public plat::PixelSource {
public:
    PictureSource(const BgrxPicture* picture, bool available = true, int* calls = nullptr)
        : picture_(picture), available_(available), calls_(calls) {}
    bool pixels(plat::PixelView& view) override
    {
        if (calls_)
            ++*calls_;
        if (!available_)
            return false;
        view.width = picture_->width;
        view.height = picture_->height;
        view.stride = picture_->width * 4;
        view.bits = picture_->bytes.data();
        return true;
    }

private:
    const BgrxPicture* picture_;
    bool available_;
    int* calls_;
};

inline plat::HDC sourceContextOf(const BgrxPicture& picture, bool available = true, int* calls = nullptr)
{
    return plat::CreateSourceDC(std::make_unique<PictureSource>(&picture, available, calls));
}

// Exact area average of the whole source onto dw x dh, in floating point, rounded.
inline BgrxPicture areaAverageReference(const BgrxPicture& src, int dw, int dh)
{
    auto weights = [](int s, int d, int j) {
        std::vector<std::pair<int, double>> taps;
        const double scale = static_cast<double>(s) / d;
        const double a = j * scale;
        const double b = (j + 1) * scale;
        for (int i = static_cast<int>(std::floor(a)); i < s && i < b; ++i) {
            const double overlap = std::min<double>(b, i + 1) - std::max<double>(a, i);
            if (overlap > 0)
                taps.emplace_back(i, overlap / scale);
        }
        return taps;
    };
    BgrxPicture out(dw, dh);
    for (int y = 0; y < dh; ++y) {
        const auto ty = weights(src.height, dh, y);
        for (int x = 0; x < dw; ++x) {
            const auto tx = weights(src.width, dw, x);
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (auto [sy, wy] : ty)
                    for (auto [sx, wx] : tx)
                        sum += wy * wx * src.at(sx, sy)[c];
                out.at(x, y)[c] = static_cast<std::uint8_t>(std::lround(sum));
            }
        }
    }
    return out;
}

struct Comparison {
    double psnr = 0;
    int maxError = 0;
};

// PSNR and largest channel error over B, G, R of two pictures of one size.
inline Comparison compare(const BgrxPicture& a, const BgrxPicture& b)
{
    double squares = 0;
    int maxError = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = a.at(x, y)[c] - b.at(x, y)[c];
                squares += d * d;
                maxError = std::max(maxError, std::abs(d));
            }
    const double mse = squares / (3.0 * a.width * a.height);
    return {mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), maxError};
}

} // namespace gditest
