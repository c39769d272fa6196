// Bringing a scaled picture of a window up to date from the areas of the window that changed,
// instead of capturing and scaling the whole window again. A half-tone picture pixel is the
// average of the source area it covers, so a changed source pixel changes every picture pixel
// whose area it overlaps, and making such a picture pixel anew needs its whole source area:
// the picture areas to redo are the changed areas mapped through the scale (widened by the
// reach of the average), and each is made from the source pixels under it alone. The
// result is the same, pixel for pixel, as a capture of the whole window.
#pragma once

#include "Hostara/WindowCapture.h"
#include "platform/core/Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hv::hostara {

// A capture's scale: the source rectangle StretchBlt reads (0, 0, sourceWidth, sourceHeight)
// of the window's whole-window context onto the whole picture.
struct PictureScale {
    long long sourceWidth = 0;
    long long sourceHeight = 0;
    long long pictureWidth = 0;
    long long pictureHeight = 0;
};

// The picture pixels whose value depends on some source pixel of sourceArea; empty when
// none (the area lies outside the source rectangle).
plat::RECT picturePixelsTouchedBy(const plat::RECT& sourceArea, const PictureScale& scale);
// The source pixels that the picture pixels of pictureArea are averaged from.
plat::RECT sourceAreaOf(const plat::RECT& pictureArea, const PictureScale& scale);

// The picture areas to make anew after the source areas changed: each changed area's picture
// pixels, with areas merged wherever one read and scaling of their bounds costs less than two
// (each separate area costs a read from the display), and at most kMaxPictureAreas of them.
// Areas may overlap. Empty when no picture pixel is touched.
std::vector<plat::RECT> pictureAreasToRedo(const std::vector<plat::RECT>& changedSource, const PictureScale& scale);
inline constexpr std::size_t kMaxPictureAreas = 16;
// What one more separate area costs, in picture pixels scaled.
inline constexpr long long kSeparateAreaCost = 16384;

// The picture's pixel array as the host keeps it: rows of rowBytes, bitsPixel 16, 24 or 32.
struct PictureBytes {
    int width = 0;
    int height = 0;
    std::uint16_t bitsPixel = 0;
    std::size_t rowBytes = 0;
};

// Reads the source of each picture area of target anew (its source area alone), half-tones
// it into the area's pixels as a capture of the whole window would, and writes them as the
// difference to previous into difference (both in the picture's layout; difference zeroed by
// the caller, and only the areas' bytes written). changed: whether any byte of the areas
// differs. Returns false when an area cannot be read on its own, or the window's pixels no
// longer have the scale's size: the picture must then be captured whole. times, when given,
// collects the reading, the scaling (with reading the scaled pixels out) and the forming of
// the difference; pixelsRead counts the source pixels read.
struct PartialCaptureTimes {
    CaptureTimes capture;
    double differenceSeconds = 0;
    std::uint64_t pixelsRead = 0;
};
bool recaptureAreas(plat::HWND target, const PictureScale& scale, const PictureBytes& layout,
                    const std::vector<plat::RECT>& areas, const std::uint8_t* previous, std::uint8_t* difference,
                    bool& changed, PartialCaptureTimes* times = nullptr);

// The run-length code of a 16-bit picture's n words that are zero outside the picture areas
// (a difference made from them), exactly as encodeRuns codes all n words, at a cost that
// follows the areas: the zero stretches between them are written as the runs they code to.
// code holds n words; returns the number of code words.
std::size_t encodeAreaRuns(const std::uint16_t* words, std::size_t n, const PictureBytes& layout,
                           const std::vector<plat::RECT>& areas, std::uint16_t* code);

} // namespace hv::hostara
