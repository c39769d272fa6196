// Where the host's answers to image requests spend their time, for measurements, and the
// guard that times one step of an answer when a profile is being kept.
#pragma once

#include "Hostara/PictureAreas.h"
#include "Hostara/WindowCapture.h"

#include <chrono>
#include <cstdint>

namespace hv::hostara {

// Every field adds up over the answers it is given to.
struct AnswerProfile {
    double captureSeconds = 0;      // reading the window's pixels from the display
    double scaleSeconds = 0;        // half-toning them into the picture, and reading it out
    double differenceSeconds = 0;   // forming the difference to the previous picture
    double codeSeconds = 0;         // run-length coding
    double compressSeconds = 0;     // compressing the code (viewers that take it)
    double queueSeconds = 0;        // cutting into chunks and queuing them
    std::uint64_t totalSize = 0;    // T, the bytes the chunks carry
    std::uint64_t pixelsRead = 0;   // source pixels read from the display
    int partialAnswers = 0;         // answers made from the changed areas alone
};

// Adds the time from its making to stop() (or its end) to one field of the profile; does
// nothing without a profile.
class ProfileTimer {
public:
    using Field = double AnswerProfile::*;

    ProfileTimer(AnswerProfile* profile, Field field)
        : profile(profile), field(field), start(profile ? Clock::now() : Clock::time_point{})
    {
    }
    ~ProfileTimer() { stop(); }
    ProfileTimer(const ProfileTimer&) = delete;
    ProfileTimer& operator=(const ProfileTimer&) = delete;

    void stop()
    {
        if (!profile)
            return;
        profile->*field += std::chrono::duration<double>(Clock::now() - start).count();
        profile = nullptr;
    }

private:
    using Clock = std::chrono::steady_clock;
    AnswerProfile* profile;
    Field field;
    Clock::time_point start;
};

// What a whole capture measured on its own: the scaling it did is moved from the capture's
// time to the scaling's, and the source pixels it read are counted.
inline void addCaptureTimes(AnswerProfile* profile, const CaptureTimes& times, std::uint64_t pixelsRead)
{
    if (!profile)
        return;
    profile->captureSeconds -= times.scaleSeconds;
    profile->scaleSeconds += times.scaleSeconds;
    profile->pixelsRead += pixelsRead;
}

// What a capture of the changed areas measured on its own.
inline void addPartialTimes(AnswerProfile* profile, const PartialCaptureTimes& times)
{
    if (!profile)
        return;
    profile->captureSeconds += times.capture.readSeconds;
    profile->scaleSeconds += times.capture.scaleSeconds;
    profile->differenceSeconds += times.differenceSeconds;
    profile->pixelsRead += times.pixelsRead;
}

inline void countSent(AnswerProfile* profile, std::uint64_t bytes)
{
    if (profile)
        profile->totalSize += bytes;
}

inline void countPartialAnswer(AnswerProfile* profile)
{
    if (profile)
        ++profile->partialAnswers;
}

} // namespace hv::hostara
