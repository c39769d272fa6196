// Icons written as PNG files for the desktop's icon theme: sharp enlargements by whole
// factors, smooth sizes in between, the transparency kept, and bad requests refused.
#include "platform/ui/IconFiles.h"
#include "tests/platform/StartupTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// 4 x 4: a transparent corner, red, green and blue quarters.
const plat::IconResource kQuarters{1, {"4 4 4 1", ". c None", "r c #FF0000", "g c #00FF00", "b c #0000FF",
                                       ".rgg", "rrgg", "bbgg", "bbgg"}};

QImage written(const startuptest::TempDir& dir, const plat::IconResource& icon, int side)
{
    const std::string path = dir.file("icon" + std::to_string(side) + ".png");
    if (!plat::SaveIconPng(icon, side, path))
        return {};
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(IconFiles, WholeFactorsArePixelForPixelOtherSidesSmooth)
{
    startuptest::TempDir dir;
    for (int side : {4, 8, 12, 16, 6, 3, 2}) {
        const QImage image = written(dir, kQuarters, side);
        ASSERT_EQ(image.size(), QSize(side, side)) << side;
        // The see-through corner stays so; shrunk, it is blended with its neighbours.
        if (side >= 4)
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << side;
        else
            EXPECT_LT(qAlpha(image.pixel(0, 0)), 255) << side;
        EXPECT_EQ(image.pixel(side - 1, side - 1), qRgb(0, 255, 0)) << side;
        if (side % 4 == 0) {
            const int cell = side / 4;
            // Every source pixel became a cell x cell block of exactly its colour.
            EXPECT_EQ(image.pixel(cell, 0), qRgb(255, 0, 0)) << side;
            EXPECT_EQ(image.pixel(2 * cell - 1, 2 * cell - 1), qRgb(255, 0, 0)) << side;
            EXPECT_EQ(image.pixel(0, 2 * cell), qRgb(0, 0, 255)) << side;
            EXPECT_EQ(image.pixel(2 * cell - 1, side - 1), qRgb(0, 0, 255)) << side;
        }
    }
}

TEST(IconFiles, BadRequestsAreRefused)
{
    startuptest::TempDir dir;
    const plat::IconResource wide{1, {"2 1 1 1", "r c #FF0000", "rr"}};
    const plat::IconResource notAnXpm{1, {"hello"}};
    struct Case {
        const char* what;
        const plat::IconResource* icon;
        int side;
        std::string path;
    };
    const Case cases[] = {
        {"side 0", &kQuarters, 0, dir.file("a.png")},
        {"side too large", &kQuarters, 5000, dir.file("b.png")},
        {"not square", &wide, 16, dir.file("c.png")},
        {"not a pixmap", &notAnXpm, 16, dir.file("d.png")},
        {"no rows", nullptr, 16, dir.file("e.png")},
        {"folder missing", &kQuarters, 16, dir.file("missing/f.png")},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(plat::SaveIconPng(c.icon ? *c.icon : plat::IconResource{}, c.side, c.path)) << c.what;
}
