// Reproducible 16-bit (5-5-5) test pictures for the codec tests and benchmarks: a desktop-like
// picture (a gradient background, overlapping windows with gradient title bars, flat client
// areas full of anti-aliased text, a photo-like area, a taskbar with icons) and noise (random
// 15-bit words). Every word has bit 15 clear, as a captured 16-bit picture does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testpics {

// A small, fast generator whose sequence is the same on every platform and library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, bound), bound > 0.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t state;
};

inline std::uint16_t rgb555(int r, int g, int b)
{
    const auto c = [](int v) { return std::clamp(v, 0, 31); };
    return static_cast<std::uint16_t>(c(r) << 10 | c(g) << 5 | c(b));
}

// Mixes two 5-5-5 colours, weight 0..4 of the second.
inline std::uint16_t blend(std::uint16_t a, std::uint16_t b, int weight)
{
    const auto channel = [&](int shift) {
        const int ca = a >> shift & 31;
        const int cb = b >> shift & 31;
        return (ca * (4 - weight) + cb * weight) / 4;
    };
    return rgb555(channel(10), channel(5), channel(0));
}

// A picture of width x height 16-bit words, row after row with no padding.
class Canvas {
public:
    Canvas(int width, int height) : w(width), h(height), words(std::size_t(width) * height, 0) {}

    int width() const { return w; }
    int height() const { return h; }
    std::vector<std::uint16_t>& pixels() { return words; }

    void set(int x, int y, std::uint16_t colour)
    {
        if (x >= 0 && y >= 0 && x < w && y < h)
            words[std::size_t(y) * w + x] = colour;
    }

    std::uint16_t get(int x, int y) const { return words[std::size_t(y) * w + x]; }

    void fill(int x0, int y0, int fw, int fh, std::uint16_t colour)
    {
        for (int y = std::max(y0, 0); y < std::min(y0 + fh, h); ++y)
            for (int x = std::max(x0, 0); x < std::min(x0 + fw, w); ++x)
                words[std::size_t(y) * w + x] = colour;
    }

    void frame(int x0, int y0, int fw, int fh, std::uint16_t colour)
    {
        fill(x0, y0, fw, 1, colour);
        fill(x0, y0 + fh - 1, fw, 1, colour);
        fill(x0, y0, 1, fh, colour);
        fill(x0 + fw - 1, y0, 1, fh, colour);
    }

private:
    int w;
    int h;
    std::vector<std::uint16_t> words;
};

// A made-up proportional font: each glyph a 6x10 cell of coverage 0 (background) to 4 (ink),
// built from strokes so that it has the short runs and edges of real text.
class Font {
public:
    static constexpr int GLYPHS = 64;
    static constexpr int CELL_W = 7;
    static constexpr int CELL_H = 12;

    explicit Font(std::uint64_t seed)
    {
        Rng rng(seed);
        for (auto& glyph : cells) {
            for (auto& row : glyph)
                std::fill(std::begin(row), std::end(row), 0);
            const int strokes = rng.between(2, 4);
            for (int s = 0; s < strokes; ++s) {
                if (rng.chance(50)) {   // vertical stroke
                    const int x = rng.between(0, 5);
                    const int y0 = rng.between(0, 4);
                    const int y1 = rng.between(6, 9);
                    for (int y = y0; y <= y1; ++y)
                        ink(glyph, x, y);
                } else {   // horizontal stroke
                    const int y = rng.between(0, 9);
                    const int x0 = rng.between(0, 2);
                    const int x1 = rng.between(3, 5);
                    for (int x = x0; x <= x1; ++x)
                        ink(glyph, x, y);
                }
            }
        }
    }

    // Draws character c with its top-left at (x, y) and returns the advance.
    int draw(Canvas& canvas, int x, int y, int c, std::uint16_t ink, std::uint16_t paper) const
    {
        const auto& glyph = cells[c % GLYPHS];
        for (int gy = 0; gy < 10; ++gy)
            for (int gx = 0; gx < 6; ++gx)
                if (glyph[gy][gx] != 0)
                    canvas.set(x + gx, y + gy, blend(paper, ink, glyph[gy][gx]));
        return CELL_W;
    }

private:
    // Full ink on the stroke, partial coverage on its right neighbour (anti-aliasing).
    static void ink(int (&glyph)[10][6], int x, int y)
    {
        glyph[y][x] = 4;
        if (x + 1 < 6 && glyph[y][x + 1] < 2)
            glyph[y][x + 1] = 2;
    }

    int cells[GLYPHS][10][6];
};

// Lines of words in the rectangle, like a document or a list.
inline void drawText(Canvas& canvas, const Font& font, Rng& rng, int x0, int y0, int w, int h,
                     std::uint16_t ink, std::uint16_t paper)
{
    for (int y = y0 + 4; y + Font::CELL_H <= y0 + h; y += Font::CELL_H + 4) {
        const int lineEnd = x0 + 4 + rng.between(w / 4, w - 8);
        int x = x0 + 4;
        while (x + Font::CELL_W <= lineEnd) {
            const int word = rng.between(2, 9);
            for (int i = 0; i < word && x + Font::CELL_W <= lineEnd; ++i)
                x += font.draw(canvas, x, y, rng.below(Font::GLYPHS), ink, paper);
            x += Font::CELL_W;   // the space
        }
        if (rng.chance(15))
            y += Font::CELL_H;   // a blank line now and then
    }
}

// A smooth picture with a little grain, like a photograph in a viewer.
inline void drawPhoto(Canvas& canvas, Rng& rng, int x0, int y0, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int grain = rng.below(3) - 1;
            canvas.set(
                x0 + x, y0 + y,
                rgb555(8 + 16 * x / w + grain, 20 - 12 * y / h + grain, 10 + 8 * (x + y) / (w + h) + grain));
        }
}

inline void drawWindow(Canvas& canvas, const Font& font, Rng& rng, int x0, int y0, int w, int h, bool photo)
{
    constexpr int TITLE = 22;
    // Title bar: a horizontal gradient with the caption in it.
    for (int x = 0; x < w; ++x)
        canvas.fill(x0 + x, y0, 1, TITLE, rgb555(2 + 10 * x / w, 6 + 14 * x / w, 16 + 12 * x / w));
    for (int i = 0, x = x0 + 8; i < 14; ++i)
        x += font.draw(canvas, x, y0 + 6, rng.below(Font::GLYPHS), rgb555(31, 31, 31), rgb555(6, 12, 20));
    // Client area: flat, with a toolbar strip, then text (and maybe a photo).
    const std::uint16_t paper = rgb555(31, 31, 31);
    canvas.fill(x0, y0 + TITLE, w, h - TITLE, paper);
    canvas.fill(x0, y0 + TITLE, w, 26, rgb555(28, 28, 28));
    for (int x = x0 + 6; x + 20 < x0 + w && x < x0 + 240; x += 26)
        canvas.frame(x, y0 + TITLE + 3, 20, 20, rgb555(18, 18, 20));
    const int textTop = y0 + TITLE + 30;
    if (photo) {
        const int pw = w / 2;
        const int ph = std::min(h - TITLE - 40, 200);
        drawPhoto(canvas, rng, x0 + w - pw - 10, textTop, pw, ph);
        drawText(canvas, font, rng, x0, textTop, w - pw - 20, h - TITLE - 34, rgb555(2, 2, 2), paper);
    } else {
        drawText(canvas, font, rng, x0, textTop, w - 16, h - TITLE - 34, rgb555(2, 2, 2), paper);
    }
    canvas.frame(x0, y0, w, h, rgb555(4, 4, 6));
}

// A desktop: background gradient, three overlapping windows (one with a photo), a taskbar.
inline std::vector<std::uint16_t> desktopPicture(int width, int height, std::uint64_t seed = 1)
{
    Canvas canvas(width, height);
    Rng rng(seed);
    const Font font(seed * 7 + 3);
    for (int y = 0; y < height; ++y)
        canvas.fill(0, y, width, 1, rgb555(3, 8 + 14 * y / height, 14 + 12 * y / height));
    for (int i = 0; i < 3; ++i) {
        const int w = width * rng.between(40, 65) / 100;
        const int h = height * rng.between(40, 70) / 100;
        const int x = rng.between(0, width - w);
        const int y = rng.between(0, height - 40 - h);
        drawWindow(canvas, font, rng, x, y, w, h, i == 1);
    }
    const int bar = height - 40;
    canvas.fill(0, bar, width, 40, rgb555(24, 24, 25));
    canvas.fill(0, bar, width, 1, rgb555(30, 30, 30));
    for (int x = 8; x + 32 < width - 120; x += 44)
        drawPhoto(canvas, rng, x, bar + 4, 32, 32);   // icons
    for (int i = 0, x = width - 100; i < 8; ++i)
        x += font.draw(canvas, x, bar + 14, rng.below(Font::GLYPHS), rgb555(0, 0, 0), rgb555(24, 24, 25));
    return std::move(canvas.pixels());
}

// Random 15-bit words.
inline std::vector<std::uint16_t> noisePicture(int width, int height, std::uint64_t seed = 1)
{
    Rng rng(seed);
    std::vector<std::uint16_t> words(std::size_t(width) * height);
    for (auto& w : words)
        w = static_cast<std::uint16_t>(rng.next() & 0x7FFF);
    return words;
}

// The next frame of a desktop: a few new lines of text typed into a small area at (x, y).
inline std::vector<std::uint16_t> typedInto(std::vector<std::uint16_t> words, int width, int height, int x,
                                            int y, int w, int h, std::uint64_t seed = 2)
{
    Canvas canvas(width, height);
    canvas.pixels() = std::move(words);
    Rng rng(seed);
    const Font font(seed * 7 + 3);
    canvas.fill(x, y, w, h, rgb555(31, 31, 31));
    drawText(canvas, font, rng, x, y, w, h, rgb555(2, 2, 2), rgb555(31, 31, 31));
    return std::move(canvas.pixels());
}

// The bytes of a picture, as they travel.
inline const std::uint8_t* bytesOf(const std::vector<std::uint16_t>& words)
{
    return reinterpret_cast<const std::uint8_t*>(words.data());
}

inline std::size_t byteLength(const std::vector<std::uint16_t>& words)
{
    return words.size() * sizeof(std::uint16_t);
}

} // namespace testpics
