#include "platform/desktop/PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace plat::desk {

namespace {

// Frames the consumer keeps for reuse; more are made only while the user-interface thread
// holds them all.
constexpr std::size_t kPooledFrames = 3;
// Damage areas a buffer may carry; a producer with more marks the whole picture.
constexpr int kMaxDamageAreas = 32;
// Areas gathered between two takes; beyond, the whole picture counts as changed.
constexpr std::size_t kMaxGatheredAreas = 256;

void initPipeWireOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

} // namespace

struct PipeWireStream::State {
    Listener listener;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreHook{};
    spa_hook streamHook{};

    // Set on PipeWire's thread when the format is agreed (read elsewhere through agreedSize).
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    spa_video_format format = SPA_VIDEO_FORMAT_UNKNOWN;
    bool lostReported = false;

    mutable std::mutex mutex;
    mutable std::condition_variable frameCame;
    std::shared_ptr<VideoFrame> latest;
    std::vector<std::shared_ptr<VideoFrame>> pool;
    FrameDamage damage;

    void reportLost(const std::string& reason);
    std::shared_ptr<VideoFrame> freeFrame();
    void keepFrame(const spa_buffer* buffer);
    void gatherDamage(const spa_buffer* buffer);
    void agreeFormat(const spa_pod* param);
};

void PipeWireStream::State::reportLost(const std::string& reason)
{
    if (lostReported)
        return;
    lostReported = true;
    if (listener.lost)
        listener.lost(reason);
}

// A frame nobody holds, from the pool, or a new one.
std::shared_ptr<VideoFrame> PipeWireStream::State::freeFrame()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& frame : pool)
        if (frame.use_count() == 1 && frame != latest)
            return frame;
    auto frame = std::make_shared<VideoFrame>();
    if (pool.size() < kPooledFrames)
        pool.push_back(frame);
    return frame;
}

// Copies the buffer's picture, row by row, into a frame of ours and makes it the newest.
void PipeWireStream::State::keepFrame(const spa_buffer* buffer)
{
    if (buffer->n_datas < 1 || width <= 0 || height <= 0)
        return;
    const spa_data& data = buffer->datas[0];
    if (!data.data || !data.chunk || data.chunk->size == 0)
        return;   // a buffer that only moves the cursor, or carries nothing
    const std::uint32_t offset = data.chunk->offset % std::max<std::uint32_t>(data.maxsize, 1);
    const std::int64_t stride = data.chunk->stride > 0 ? data.chunk->stride : std::int64_t{width} * 4;
    const std::int64_t rowBytes = std::int64_t{width} * 4;
    if (stride < rowBytes || offset + stride * (height - 1) + rowBytes > data.maxsize)
        return;   // a buffer too small for the agreed picture is not read beyond its end
    std::shared_ptr<VideoFrame> frame = freeFrame();
    frame->width = width;
    frame->height = height;
    frame->stride = static_cast<int>(rowBytes);
    frame->bytes.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
    const auto* source = static_cast<const std::uint8_t*>(data.data) + offset;
    for (int y = 0; y < height; ++y)
        std::memcpy(frame->bytes.data() + rowBytes * y, source + stride * y, static_cast<std::size_t>(rowBytes));
    if (format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA)
        for (std::size_t i = 0; i + 3 < frame->bytes.size(); i += 4)
            std::swap(frame->bytes[i], frame->bytes[i + 2]);
    {
        std::lock_guard<std::mutex> lock(mutex);
        latest = std::move(frame);
    }
    gatherDamage(buffer);
    frameCame.notify_all();
    if (listener.frameArrived)
        listener.frameArrived();
}

// The buffer's damage areas, clipped to the picture; without them, all of it.
void PipeWireStream::State::gatherDamage(const spa_buffer* buffer)
{
    std::vector<RECT> areas;
    bool whole = true;
    auto* meta = static_cast<spa_meta*>(spa_buffer_find_meta(buffer, SPA_META_VideoDamage));
    if (meta && meta->data && meta->size >= sizeof(spa_meta_region)) {
        whole = false;
        spa_meta_region* region = nullptr;
        spa_meta_for_each(region, meta) {
            if (!spa_meta_region_is_valid(region))
                break;
            const auto& r = region->region;
            RECT area{std::clamp<LONG>(r.position.x, 0, width), std::clamp<LONG>(r.position.y, 0, height),
                      static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{r.position.x} + r.size.width, 0, width)),
                      static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{r.position.y} + r.size.height, 0, height))};
            if (area.right > area.left && area.bottom > area.top)
                areas.push_back(area);
        }
        if (areas.empty())
            whole = true;   // damage that names nothing says nothing
    }
    std::lock_guard<std::mutex> lock(mutex);
    ++damage.frames;
    if (whole || damage.areas.size() + areas.size() > kMaxGatheredAreas) {
        damage.whole = true;
        damage.areas.clear();
    } else if (!damage.whole) {
        damage.areas.insert(damage.areas.end(), areas.begin(), areas.end());
    }
}

// The producer chose a format among ours: remember its size and ask for memory buffers and
// the metadata the consumer reads.
void PipeWireStream::State::agreeFormat(const spa_pod* param)
{
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0 || info.size.width == 0 || info.size.height == 0 ||
        info.size.width > kMaxSide || info.size.height > kMaxSide) {
        width = height = 0;
        return;
    }
    width = static_cast<int>(info.size.width);
    height = static_cast<int>(info.size.height);
    format = info.format;

    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_pod* params[3];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 16),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
        SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * kMaxDamageAreas,
                                                      sizeof(spa_meta_region), sizeof(spa_meta_region) * kMaxDamageAreas)));
    pw_stream_update_params(stream, params, 3);
}

namespace {

using State = PipeWireStream::State;

void onCoreError(void* data, std::uint32_t id, int, int res, const char* message)
{
    auto* state = static_cast<State*>(data);
    if (id == PW_ID_CORE)
        state->reportLost(std::string("PipeWire failed: ") + (message ? message : spa_strerror(res)));
}

void onStreamState(void* data, pw_stream_state, pw_stream_state now, const char* error)
{
    auto* state = static_cast<State*>(data);
    if (now == PW_STREAM_STATE_ERROR)
        state->reportLost(std::string("the screen cast stream failed: ") + (error ? error : "no reason given"));
    else if (now == PW_STREAM_STATE_UNCONNECTED)
        state->reportLost("the screen cast stream ended");
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param)
{
    auto* state = static_cast<State*>(data);
    if (id == SPA_PARAM_Format && param)
        state->agreeFormat(param);
}

// Only the newest of the buffers waiting is read; the others go back at once.
void onProcess(void* data)
{
    auto* state = static_cast<State*>(data);
    pw_buffer* newest = nullptr;
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(state->stream)) {
        if (newest)
            pw_stream_queue_buffer(state->stream, newest);
        newest = buffer;
    }
    if (!newest)
        return;
    const spa_buffer* buffer = newest->buffer;
    auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    if (!header || !(header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
        state->keepFrame(buffer);
    pw_stream_queue_buffer(state->stream, newest);
}

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStreamState;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    return events;
}();

// The formats offered: 32-bit pictures of any size, x or alpha in the fourth byte.
const spa_pod* videoFormats(spa_pod_builder& builder)
{
    spa_rectangle preferred{1920, 1080};
    spa_rectangle smallest{1, 1};
    spa_rectangle largest{PipeWireStream::kMaxSide, PipeWireStream::kMaxSide};
    spa_fraction anyRate{0, 1};
    spa_fraction highestRate{240, 1};
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                                        SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&preferred, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&anyRate, &anyRate, &highestRate)));
}

} // namespace

std::unique_ptr<PipeWireStream> PipeWireStream::open(std::uint32_t nodeId, int remoteFd, Listener listener,
                                                     std::string& error)
{
    initPipeWireOnce();
    auto state = std::make_unique<State>();
    state->listener = std::move(listener);
    state->loop = pw_thread_loop_new("hv-screencast", nullptr);
    if (!state->loop) {
        if (remoteFd >= 0)
            ::close(remoteFd);
        error = "cannot start a PipeWire thread";
        return nullptr;
    }
    // From here on the state's destructor undoes whatever was made.
    std::unique_ptr<PipeWireStream> result(new PipeWireStream(std::move(state)));
    State& s = *result->state_;
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (!s.context) {
        if (remoteFd >= 0)
            ::close(remoteFd);
        error = "cannot make a PipeWire context";
        return nullptr;
    }
    if (pw_thread_loop_start(s.loop) < 0) {
        if (remoteFd >= 0)
            ::close(remoteFd);
        error = "cannot start a PipeWire thread";
        return nullptr;
    }
    pw_thread_loop_lock(s.loop);
    s.core = remoteFd >= 0 ? pw_context_connect_fd(s.context, remoteFd, nullptr, 0) : pw_context_connect(s.context, nullptr, 0);
    if (!s.core) {
        pw_thread_loop_unlock(s.loop);
        error = "cannot reach the PipeWire daemon";
        return nullptr;
    }
    pw_core_add_listener(s.core, &s.coreHook, &kCoreEvents, &s);
    s.stream = pw_stream_new(s.core, "hv-screencast",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!s.stream) {
        pw_thread_loop_unlock(s.loop);
        error = "cannot make a PipeWire stream";
        return nullptr;
    }
    pw_stream_add_listener(s.stream, &s.streamHook, &kStreamEvents, &s);
    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_pod* params[1] = {videoFormats(builder)};
    const int connected = pw_stream_connect(s.stream, PW_DIRECTION_INPUT, nodeId,
                                            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                            params, 1);
    pw_thread_loop_unlock(s.loop);
    if (connected < 0) {
        error = std::string("cannot connect to the screen cast stream: ") + spa_strerror(connected);
        return nullptr;
    }
    return result;
}

PipeWireStream::PipeWireStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

PipeWireStream::~PipeWireStream()
{
    State& s = *state_;
    if (s.loop)
        pw_thread_loop_stop(s.loop);   // no callback runs after this
    if (s.stream)
        pw_stream_destroy(s.stream);
    if (s.core)
        pw_core_disconnect(s.core);
    if (s.context)
        pw_context_destroy(s.context);
    if (s.loop)
        pw_thread_loop_destroy(s.loop);
}

std::shared_ptr<const VideoFrame> PipeWireStream::latestFrame() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->latest;
}

bool PipeWireStream::waitForFirstFrame(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->frameCame.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state_->latest != nullptr; });
}

VideoSize PipeWireStream::agreedSize() const
{
    return VideoSize{state_->width.load(), state_->height.load()};
}

FrameDamage PipeWireStream::takeDamage()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    FrameDamage taken = std::move(state_->damage);
    state_->damage = FrameDamage{};
    return taken;
}

} // namespace plat::desk
