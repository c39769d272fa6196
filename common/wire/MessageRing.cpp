/*
 * A fixed ring of slots under a mutex. put copies a message into the slot at writeIndex, and take
 * copies the slot at readIndex out. Both wrap their index at SLOT_COUNT, while count and
 * bytesQueued track what is held.
 */
#include "common/wire/MessageRing.h"

#include "platform/core/Debug.h"

#include <cstring>

namespace hv {

MessageRing::MessageRing()
    : tag{'B', 'W', '_', 'Q', 'U', 'E', '\0'}
    // Left uninitialised on purpose: a slot keeps whatever an earlier message left in it.
    , storage(new std::uint8_t[STORAGE_SIZE])
{
    plat::MutexLock guard(lock);
    count = 0;
    writeIndex = 0;
    readIndex = 0;
    std::memset(storage.get(), 0, 4);
}

MessageRing::~MessageRing() = default;

int MessageRing::put(std::uint32_t size, const void* bytes)
{
    // Oversized messages are refused before locking; a return of 0 means nothing was queued.
    if (size > SLOT_SIZE) {
        plat::DebugPrintf("ENQENTRY DATA_SIZE_OVER:size=%d\n", static_cast<int>(size));
        return 0;
    }
    {
        plat::MutexLock guard(lock);
        if (count >= SLOT_COUNT)
            return 0;
        if (size > 0)
            std::memcpy(storage.get() + std::size_t(writeIndex) * SLOT_SIZE, bytes, size);
        slotBytes[std::size_t(writeIndex)] = size;
        bytesQueued += size;
        ++count;
        if (++writeIndex >= SLOT_COUNT)
            writeIndex = 0;
    }
    // The listener is called after the lock is released.
    if (putListener)
        putListener();
    return 1;
}

int MessageRing::take(void* destination)
{
    plat::MutexLock guard(lock);
    if (count <= 0)
        return 0;
    // A full SLOT_SIZE is copied whatever the message's size, so the destination must hold a whole
    // slot; bytes past the message are left from earlier messages.
    std::memcpy(destination, storage.get() + std::size_t(readIndex) * SLOT_SIZE, SLOT_SIZE);
    bytesQueued -= slotBytes[std::size_t(readIndex)];
    --count;
    if (++readIndex >= SLOT_COUNT)
        readIndex = 0;
    return 1;
}

std::uint64_t MessageRing::queuedBytes() const
{
    plat::MutexLock guard(lock);
    return bytesQueued;
}

} // namespace hv
