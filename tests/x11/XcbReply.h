// A reply of XCB owned for its scope and freed with free(), for the X tests' own probes.
#pragma once

#include <cstdlib>

namespace hvtest {

template <typename T>
struct Reply {
    explicit Reply(T* reply) : p(reply) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    T* p;
};

} // namespace hvtest
