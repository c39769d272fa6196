// Answers made from the areas the display reports changed: the picture areas a changed source
// area touches, and pictures that must equal, byte for byte, a capture and scaling of the
// whole window, on the simulated desktop; and the cases that fall back to a whole capture.
#include "Hostara/FrameEncoder.h"
#include "Hostara/PictureAreas.h"
#include "common/picture/FrameDifference.h"
#include "common/picture/RunLengthCode.h"
#include "platform/desktop/ChangeLog.h"
#include "platform/desktop/SimDesktop.h"
#include "tests/Hostara/HostTestSupport.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace plat;
using namespace hv;
using namespace hv::hostara;
using hosttest::Bytes;
using hosttest::headerOf;

namespace {

// Pixels that differ from their neighbours in every channel, so that a picture pixel averaged
// from the wrong source pixels, or with a wrong weight, shows.
std::uint32_t noise(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x9E3779B1u ^ (y + seed) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h & 0x00FFFFFF;
}

long long overlap(long long a0, long long a1, long long b0, long long b1)
{
    return std::max(0LL, std::min(a1, b1) - std::max(a0, b0));
}

} // namespace

// On one axis of small sizes, every source range against a plain count: the picture pixels a
// range touches are exactly those whose area overlaps it, and the source of a picture range
// is exactly the pixels its areas overlap.
TEST(PictureAreas, TouchedPixelsAndSourcesAreExactlyThoseTheAreasOverlap)
{
    for (long long source : {1, 2, 5, 7, 12, 31}) {
        for (long long picture : {1, 3, 5, 8, 12, 29, 40}) {
            SCOPED_TRACE(std::to_string(source) + " onto " + std::to_string(picture));
            // Picture pixel j covers [j * source, (j + 1) * source) in units of 1/picture of a
            // source pixel; source pixel i covers [i * picture, (i + 1) * picture).
            const auto overlaps = [&](long long i, long long j) {
                return overlap(i * picture, (i + 1) * picture, j * source, (j + 1) * source) > 0;
            };
            const PictureScale scale{source, 1, picture, 1};
            for (long long from = 0; from < source; ++from) {
                for (long long to = from + 1; to <= source; ++to) {
                    long long first = picture, last = -1;
                    for (long long j = 0; j < picture; ++j)
                        for (long long i = from; i < to; ++i)
                            if (overlaps(i, j))
                                first = std::min(first, j), last = std::max(last, j);
                    const RECT touched = picturePixelsTouchedBy(RECT{LONG(from), 0, LONG(to), 1}, scale);
                    ASSERT_EQ(touched, (RECT{LONG(first), 0, LONG(last + 1), 1})) << from << ".." << to;
                }
            }
            for (long long from = 0; from < picture; ++from) {
                for (long long to = from + 1; to <= picture; ++to) {
                    long long first = source, last = -1;
                    for (long long i = 0; i < source; ++i)
                        for (long long j = from; j < to; ++j)
                            if (overlaps(i, j))
                                first = std::min(first, i), last = std::max(last, i);
                    const RECT needed = sourceAreaOf(RECT{LONG(from), 0, LONG(to), 1}, scale);
                    ASSERT_EQ(needed, (RECT{LONG(first), 0, LONG(last + 1), 1})) << from << ".." << to;
                }
            }
        }
    }
}

TEST(PictureAreas, AreasOutsideTheSourceAreDroppedAndNearbyAreasMerged)
{
    const PictureScale oneToOne{1000, 1000, 1000, 1000};
    EXPECT_TRUE(pictureAreasToRedo({RECT{-5, -5, 0, 0}, RECT{1000, 10, 1010, 20}, RECT{5, 5, 5, 9}}, oneToOne).empty());
    EXPECT_EQ(pictureAreasToRedo({RECT{-5, 990, 3, 1200}}, oneToOne), (std::vector<RECT>{RECT{0, 990, 3, 1000}}));

    // Two lines of text close together are made as one area; two far corners stay apart.
    EXPECT_EQ(pictureAreasToRedo({RECT{10, 100, 600, 116}, RECT{10, 116, 400, 132}}, oneToOne),
              (std::vector<RECT>{RECT{10, 100, 600, 132}}));
    EXPECT_EQ(pictureAreasToRedo({RECT{0, 0, 50, 50}, RECT{900, 900, 1000, 1000}}, oneToOne).size(), 2u);

    // Many scattered changes end as at most kMaxPictureAreas areas that still cover them all.
    std::vector<RECT> scattered;
    for (int i = 0; i < 100; ++i)
        scattered.push_back(RECT{(i * 97) % 990, (i * 61) % 990, (i * 97) % 990 + 3, (i * 61) % 990 + 3});
    const std::vector<RECT> areas = pictureAreasToRedo(scattered, oneToOne);
    EXPECT_LE(areas.size(), kMaxPictureAreas);
    for (const RECT& s : scattered)
        EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [&](const RECT& a) {
            return a.left <= s.left && a.top <= s.top && a.right >= s.right && a.bottom >= s.bottom;
        })) << s.left << "," << s.top;
}

// A difference that is zero outside the picture areas codes to exactly the words encodeRuns
// gives for the whole of it: zero stretches of every length around the 2047-word runs
// (between areas, and between rows of one area), areas that overlap or touch, words equal
// across an area's edge, and areas all zero.
TEST(PictureAreas, ADifferenceZeroOutsideItsAreasCodesAsAWholeOne)
{
    const int width = 2047 + 5;   // one row's words, so that row gaps fall around a full run
    const int height = 9;
    const PictureBytes layout{width, height, 16, static_cast<std::size_t>(width) * 2};
    const std::vector<std::vector<RECT>> layouts = {
        {RECT{0, 0, width, height}},
        {RECT{3, 1, 4, 2}},
        {RECT{0, 0, 1, 1}, RECT{width - 1, height - 1, width, height}},
        {RECT{10, 2, 2040, 5}, RECT{2000, 4, 2052, 8}, RECT{5, 6, 7, 9}},
        {RECT{1, 1, 3, 3}, RECT{3, 1, 6, 3}, RECT{2049, 0, 2052, 9}},
        {RECT{100, 3, 110, 4}},   // all zero below
    };
    testpics::Rng rng(7);
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        for (int fill = 0; fill < 4; ++fill) {
            SCOPED_TRACE("layout " + std::to_string(l) + ", fill " + std::to_string(fill));
            std::vector<std::uint16_t> words(static_cast<std::size_t>(width) * height, 0);
            for (const RECT& a : layouts[l])
                for (int y = a.top; y < a.bottom; ++y)
                    for (int x = a.left; x < a.right; ++x) {
                        // Mostly runs of a few values, zeros among them, and (fill 3) none.
                        const int pick = rng.below(10);
                        words[static_cast<std::size_t>(y) * width + x] =
                            fill == 3 || l == 5 ? 0 : pick < 3 ? 0 : pick < 8 ? static_cast<std::uint16_t>(fill + 1)
                                                                           : static_cast<std::uint16_t>(rng.below(0x8000));
                    }
            std::vector<std::uint16_t> expected(words.size()), got(words.size());
            expected.resize(encodeRuns(words.data(), words.size(), expected.data()));
            got.resize(encodeAreaRuns(words.data(), words.size(), layout, layouts[l], got.data()));
            EXPECT_EQ(got, expected);
        }
    }
}

// The log folds old areas together when it is full but never loses one: every area changed
// after a stamp is inside some area it reports for that stamp.
TEST(ChangeLog, KeepsEveryChangeWhenFoldingAndAnswersOnlyWhatItKnows)
{
    desk::ChangeLog log(10);
    std::vector<std::pair<desk::ChangeStamp, RECT>> added;
    for (desk::ChangeStamp tick = 11; tick < 11 + 3 * desk::ChangeLog::kMaxEntries; ++tick) {
        const LONG x = static_cast<LONG>((tick * 37) % 500), y = static_cast<LONG>((tick * 91) % 300);
        added.emplace_back(tick, RECT{x, y, x + 4, y + 2});
        log.add(tick, added.back().second);
    }
    EXPECT_LE(log.size(), desk::ChangeLog::kMaxEntries);
    std::vector<RECT> areas;
    for (desk::ChangeStamp stamp : {desk::ChangeStamp{10}, desk::ChangeStamp{200}, desk::ChangeStamp{390}}) {
        ASSERT_TRUE(log.since(stamp, areas));
        for (const auto& entry : added) {
            if (entry.first <= stamp)
                continue;
            const RECT r = entry.second;
            EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [&](const RECT& a) {
                return a.left <= r.left && a.top <= r.top && a.right >= r.right && a.bottom >= r.bottom;
            })) << "tick " << entry.first << " since " << stamp;
        }
    }
    ASSERT_TRUE(log.since(1000, areas));
    EXPECT_TRUE(areas.empty());
    EXPECT_FALSE(log.since(9, areas)) << "before the log started";

    log.wholeChanged(1001);
    EXPECT_FALSE(log.since(1000, areas));
    log.add(1002, RECT{1, 2, 3, 4});
    ASSERT_TRUE(log.since(1001, areas));
    EXPECT_EQ(areas, (std::vector<RECT>{RECT{1, 2, 3, 4}}));
}

TEST(SimDesktopChanges, AreasAreReportedForTheWindowAndWhereItLiesOnTheDesktop)
{
    desk::ScopedSimDesktop sim;
    desk::SimWindow w;
    w.rect = RECT{100, 50, 300, 150};
    const HWND hwnd = sim->addWindow(w);
    const HWND desktopWindow = desk::GetDesktopWindow();
    std::vector<RECT> areas;
    EXPECT_FALSE(desk::WindowChangedAreasSince(hwnd, 0, areas)) << "the first question starts watching";
    EXPECT_FALSE(desk::WindowChangedAreasSince(desktopWindow, 0, areas));
    const desk::ChangeStamp start = desk::GetDesktopChangeStamp();
    ASSERT_TRUE(desk::WindowChangedAreasSince(hwnd, start, areas));
    EXPECT_TRUE(areas.empty());

    sim->touch(hwnd, RECT{10, 20, 30, 40});
    ASSERT_TRUE(desk::WindowChangedAreasSince(hwnd, start, areas));
    EXPECT_EQ(areas, (std::vector<RECT>{RECT{10, 20, 30, 40}}));
    ASSERT_TRUE(desk::WindowChangedAreasSince(desktopWindow, start, areas));
    EXPECT_EQ(areas, (std::vector<RECT>{RECT{110, 70, 130, 90}}));

    desk::MoveWindow(hwnd, 0, 0, 200, 100, TRUE);
    EXPECT_FALSE(desk::WindowChangedAreasSince(hwnd, start, areas));
    EXPECT_FALSE(desk::WindowChangedAreasSince(desktopWindow, start, areas));
    EXPECT_FALSE(desk::WindowChangedAreasSince(nullptr, start, areas));
}

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

class PartialCapture : public testing::Test {
public:   // the cases of a table reach in
    void SetUp() override
    {
        sim->setMonitors({RECT{0, 0, kWidth, kHeight}});
        desk::SimWindow w;
        w.title = u"changing";
        w.rect = RECT{0, 0, kWidth, kHeight};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                w.pixels.push_back(noise(x, y, 0));
        window = sim->addWindow(w);
    }

    std::vector<Bytes> answer(const MessageHeader& r, CaptureChoice choice = CaptureChoice::Always)
    {
        profile = AnswerProfile{};
        encoder.setProfile(&profile);
        encoder.answer(r, &ring, choice);
        encoder.setProfile(nullptr);
        return hosttest::takeAll(ring);
    }

    MessageHeader request(int width, int height, std::uint16_t bitsPixel, std::uint32_t token)
    {
        return hosttest::imageRequest(window, width, height, bitsPixel, token, sim->window(window)->rect);
    }

    // New pixels in area (window coordinates), reported as a change of that area alone.
    void paint(const RECT& area, std::uint32_t seed)
    {
        desk::SimWindow& w = *sim->window(window);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                w.pixels[static_cast<std::size_t>(y) * kWidth + x] = noise(x, y, seed);
        sim->touch(window, area);
    }

    // The picture a viewer holds after applying a difference to before.
    static Bytes applied(Bytes before, const std::vector<Bytes>& replies)
    {
        const Bytes difference = hosttest::decodeReply(replies);
        if (difference.size() != before.size())
            return {};
        applyDifference(before.data(), difference.data(), before.size());
        return before;
    }

    int reads(const char* prefix) const
    {
        const auto& calls = sim->calls();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
            return c.rfind(prefix, 0) == 0;
        }));
    }

    desk::ScopedSimDesktop sim;
    MessageRing ring;
    FrameEncoder encoder;
    const HostPreviousPicture& previous = encoder.previous();
    AnswerProfile profile;
    HWND window = nullptr;
};

} // namespace

// The heart of it: after changes in part of the window, the follow-up is made from those
// parts alone, and the picture the viewer then holds equals a whole capture and scaling.
TEST_F(PartialCapture, APictureMadeFromTheChangedAreasEqualsAWholeCapture)
{
    struct Scale {
        const char* name;
        int width, height;
        std::uint16_t bitsPixel;
    };
    const Scale scales[] = {
        {"1:1", kWidth, kHeight, 16},
        {"3:2", 1280, 720, 16},
        {"odd ratio, 24 bits with padded rows", 997, 601, 24},
        {"odd ratio upwards, 32 bits", 2003, 1091, 32},
    };
    struct Damage {
        const char* name;
        std::vector<RECT> areas;
    };
    const Damage damages[] = {
        {"one pixel", {RECT{777, 333, 778, 334}}},
        {"a 640 x 480 block", {RECT{301, 201, 941, 681}}},
        {"touching the left and top edges", {RECT{0, 0, 13, 1080}, RECT{0, 0, 1920, 7}}},
        {"touching the right and bottom corner", {RECT{1901, 1071, 1920, 1080}}},
        {"several apart and overlapping", {RECT{5, 500, 9, 505}, RECT{1000, 20, 1400, 36}, RECT{1390, 30, 1500, 60},
                                           RECT{1700, 1000, 1703, 1003}}},
    };
    for (const Scale& s : scales) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(s.name) + ", " + d.name);
            encoder.startConnection();
            const Bytes before = hosttest::decodeReply(answer(request(s.width, s.height, s.bitsPixel, 0)));
            ASSERT_FALSE(before.empty());

            std::uint32_t seed = 1;
            for (const RECT& area : d.areas)
                paint(area, seed++);
            sim->clearRecords();
            const std::vector<Bytes> replies = answer(request(s.width, s.height, s.bitsPixel, 0x80000001));
            ASSERT_FALSE(replies.empty());
            EXPECT_EQ(headerOf(replies[0]).frameToken, 0x80000001u);
            EXPECT_EQ(headerOf(replies[0]).windowRect, (RECT{0, 0, kWidth, kHeight}));
            EXPECT_EQ(profile.partialAnswers, 1) << "made from the changed areas";
            EXPECT_EQ(reads("ReadPixels"), 0) << "the window was not read whole";
            EXPECT_GT(reads("ReadPart"), 0);
            EXPECT_LT(profile.pixelsRead, std::uint64_t{kWidth} * kHeight / 2);
            const Bytes incremental = applied(before, replies);

            const std::vector<Bytes> whole = answer(request(s.width, s.height, s.bitsPixel, 0));
            ASSERT_FALSE(whole.empty());
            EXPECT_EQ(headerOf(whole[0]).bitmap, headerOf(replies[0]).bitmap);
            const Bytes reference = hosttest::decodeReply(whole);
            ASSERT_EQ(incremental.size(), reference.size());
            EXPECT_TRUE(incremental == reference) << "the picture differs from a whole capture";
            EXPECT_NE(reference, before);
            if (s.bitsPixel == 16) {
                // The chunks carry the very code a difference of two whole captures codes to.
                Bytes difference(reference.size());
                formDifference(before.data(), reference.data(), difference.data(), difference.size());
                std::vector<std::uint16_t> code(difference.size() / 2);
                code.resize(encodeRuns(reinterpret_cast<const std::uint16_t*>(difference.data()), code.size(), code.data()));
                const Bytes sent = hosttest::assemblePicture(replies);
                EXPECT_TRUE(sent.size() == code.size() * 2 && std::equal(sent.begin(), sent.end(),
                                                                         reinterpret_cast<const std::uint8_t*>(code.data())))
                    << "the code differs from a whole difference's";
            }

            // Put the window back for the next case.
            paint(RECT{0, 0, kWidth, kHeight}, 0);
        }
    }
}

TEST_F(PartialCapture, OnlyTheSourceTheChangedPicturePixelsNeedIsRead)
{
    answer(request(1280, 720, 16, 0));
    paint(RECT{777, 333, 778, 334}, 5);
    sim->clearRecords();
    answer(request(1280, 720, 16, 0x80000001));
    // Source column 777 lies under picture column 518 alone, which averages source 777 to
    // 778.5: columns 777 and 778 are read; rows 333 and 334 likewise.
    ASSERT_EQ(sim->calls(), (std::vector<std::string>{"ReadPart(0x00a00001, 777, 333, 779, 335)"}));
    EXPECT_EQ(profile.pixelsRead, 4u);
}

// A change that leaves the pixels as they were, and a follow-up the display reports nothing
// for, get the unchanged reply without the whole window being read.
TEST_F(PartialCapture, AChangeThatLeavesThePixelsAsTheyWereGetsTheUnchangedReply)
{
    const Bytes before = hosttest::decodeReply(answer(request(1280, 720, 16, 0)));
    sim->touch(window, RECT{100, 100, 200, 120});
    sim->clearRecords();
    std::vector<Bytes> replies = answer(request(1280, 720, 16, 0x80000002));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(headerOf(replies[0]).subCommand, 1u);
    EXPECT_EQ(headerOf(replies[0]).imageStatus, IMAGE_OK);
    EXPECT_EQ(headerOf(replies[0]).dataSize, 0u);
    EXPECT_EQ(reads("ReadPixels"), 0);
    EXPECT_EQ(reads("ReadPart"), 1);

    sim->clearRecords();
    replies = answer(request(1280, 720, 16, 0x80000003), CaptureChoice::OnlyIfChanged);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(headerOf(replies[0]).subCommand, 1u);
    EXPECT_TRUE(sim->calls().empty());
    EXPECT_EQ(previous.bytes, before);
}

// What makes the answer capture the window whole, and the picture is right then too.
TEST_F(PartialCapture, ChangesThatCannotBeFollowedInPartCaptureTheWindowWhole)
{
    struct Case {
        const char* name;
        std::function<void(PartialCapture&)> change;
        std::uint32_t token;
    };
    const Case cases[] = {
        {"all of the window changed", [](PartialCapture& t) { t.paint(RECT{0, 0, kWidth, kHeight}, 9); t.sim->touch(t.window); },
         0x80000001},
        {"more than half of it changed", [](PartialCapture& t) { t.paint(RECT{0, 0, kWidth, 700}, 9); }, 0x80000001},
        {"it moved", [](PartialCapture& t) {
             t.paint(RECT{10, 10, 20, 20}, 9);
             t.sim->window(t.window)->rect = RECT{5, 0, kWidth + 5, kHeight};
         }, 0x80000001},
        {"token 0", [](PartialCapture& t) { t.paint(RECT{10, 10, 20, 20}, 9); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->window(window)->rect = RECT{0, 0, kWidth, kHeight};
        encoder.startConnection();
        const Bytes before = hosttest::decodeReply(answer(request(1280, 720, 16, 0)));
        c.change(*this);
        sim->clearRecords();
        const std::vector<Bytes> replies = answer(request(1280, 720, 16, c.token));
        EXPECT_EQ(reads("ReadPart"), 0);
        EXPECT_EQ(reads("ReadPixels"), 1);
        EXPECT_EQ(profile.partialAnswers, 0);
        const Bytes now = c.token ? applied(before, replies) : hosttest::decodeReply(replies);
        EXPECT_EQ(now, hosttest::decodeReply(answer(request(1280, 720, 16, 0))));
        paint(RECT{0, 0, kWidth, kHeight}, 0);
    }
}

TEST_F(PartialCapture, TheDesktopIsFollowedInPartThroughTheWindowsOnIt)
{
    const HWND desktopWindow = desk::GetDesktopWindow();
    const RECT screen{0, 0, kWidth, kHeight};
    const auto desktopRequest = [&](std::uint32_t token) {
        return hosttest::imageRequest(desktopWindow, 1280, 720, 16, token, screen);
    };
    const Bytes before = hosttest::decodeReply(answer(desktopRequest(0)));
    paint(RECT{640, 480, 660, 490}, 3);
    sim->clearRecords();
    const std::vector<Bytes> replies = answer(desktopRequest(0x80000001));
    EXPECT_EQ(profile.partialAnswers, 1);
    EXPECT_EQ(reads("ReadPart"), 1);
    EXPECT_EQ(applied(before, replies), hosttest::decodeReply(answer(desktopRequest(0))));
}

// A follow-up made from the changed areas that the ring cannot take at once goes out as it
// drains, and the picture the viewer then holds equals a whole capture; so does the next one
// made from changed areas, whose difference starts from zero again outside its own areas.
TEST_F(PartialCapture, APartialPictureTheRingCannotTakeAtOnceGoesOutAsItDrains)
{
    for (const std::uint16_t bitsPixel : {16, 32}) {
        SCOPED_TRACE(bitsPixel);
        encoder.startConnection();
        const Bytes before = hosttest::decodeReply(answer(request(1280, 720, bitsPixel, 0)));
        paint(RECT{0, 0, 900, 500}, 4);   // at 16 bits about 23 chunks of noise, at 32 about 46

        const Bytes filler = hosttest::bytesOf(hosttest::message(CMD_NONE));
        while (ring.freeSlots() > 3)
            ring.put(HEADER_SIZE, filler.data());
        profile = AnswerProfile{};
        encoder.setProfile(&profile);
        encoder.answer(request(1280, 720, bitsPixel, 0x80000004), &ring);
        encoder.setProfile(nullptr);
        EXPECT_EQ(profile.partialAnswers, 1);
        const std::vector<Bytes> queued = hosttest::takeAll(ring);
        std::vector<Bytes> chunks(queued.end() - 3, queued.end());
        while (encoder.sending()) {
            encoder.continueSending(&ring);
            for (Bytes& m : hosttest::takeAll(ring))
                chunks.push_back(std::move(m));
        }
        const Bytes drained = applied(before, chunks);
        const Bytes reference = hosttest::decodeReply(answer(request(1280, 720, bitsPixel, 0)));
        EXPECT_EQ(drained, reference) << "the drained picture";

        paint(RECT{1500, 900, 1600, 1000}, 5);
        const std::vector<Bytes> next = answer(request(1280, 720, bitsPixel, 0x80000005));
        EXPECT_EQ(profile.partialAnswers, 1);
        EXPECT_EQ(applied(reference, next), hosttest::decodeReply(answer(request(1280, 720, bitsPixel, 0))))
            << "the next picture made from changed areas";
        paint(RECT{0, 0, kWidth, kHeight}, 0);
    }
}
