/*
 * Turns dialog units into pixels. BaseUnitsOf measures a font's base units through its Qt font
 * once and caches them, and the two conversions scale coordinates by those units with MulDiv.
 * MulDiv multiplies in 64 bits, so the product of two ints never overflows before it is rounded
 * and clamped.
 */
#include "platform/ui/DialogUnits.h"

#include "platform/ui/DialogFontQt.h"

#include <QFontMetrics>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

namespace plat {

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return 0;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    // Adding half the divisor to the magnitude rounds to nearest, with halves away from zero:
    // MulDiv(3, 11, 4) is (33 + 2) / 4 = 8, and MulDiv(-3, 11, 4) is -8.
    const std::int64_t half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    std::int64_t quotient = (std::llabs(product) + half) / std::llabs(c);
    if (negative)
        quotient = -quotient;
    // A quotient outside int is clamped toward its sign, so MulDiv(INT_MAX, 2, 1) gives INT_MAX.
    if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min())
        return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return static_cast<int>(quotient);
}

DialogBaseUnits BaseUnitsOf(const DialogFont& font)
{
    // Measuring a font is not free and every control of every dialog asks: keep the answers.
    static std::map<std::pair<std::string, int>, DialogBaseUnits> cache;
    // QFontForDialog ignores the face, so entries that differ only by face hold the same
    // measurement.
    const auto key = std::make_pair(font.face, font.pointSize);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    const QFontMetrics metrics(QFontForDialog(font));
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Letters measuring 312 pixels give 312 / 26 = 12, then (12 + 1) / 2 = 6 for cx.
    DialogBaseUnits units{(letters / 26 + 1) / 2, metrics.height()};
    if (units.cx <= 0 || units.cy <= 0)
        units = {6, 13};   // no usable font: the classic dialog font's units
    // The fallback is cached too, so a font with no usable metrics is measured only once.
    cache[key] = units;
    return units;
}

int DialogUnitsToPixelsX(int x, DialogBaseUnits units)
{
    // With cx 6, 10 units are 60 / 4 = 15 pixels; vertically with cy 13, 10 units are 130 / 8 =
    // 16.25, rounded to 16.
    return MulDiv(x, units.cx, 4);
}

int DialogUnitsToPixelsY(int y, DialogBaseUnits units)
{
    return MulDiv(y, units.cy, 8);
}

} // namespace plat
