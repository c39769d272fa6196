// A plain lock for short critical sections (ring slots, receive buffers).
#pragma once

#include <mutex>

namespace plat {

class Mutex {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }

private:
    std::mutex m_;
};

using MutexLock = std::lock_guard<Mutex>;

} // namespace plat
