#pragma once
// Storage for the few Asio handlers one connection has in flight at a time
// (the wake-up that drains its queue, the wait for a writable socket), so
// queueing a message costs no allocation. A handler that does not fit, or
// finds every slot taken, falls back to the heap.
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace lirune::detail {

class HandlerMemory {
public:
    HandlerMemory() = default;
    HandlerMemory(const HandlerMemory&) = delete;
    HandlerMemory& operator=(const HandlerMemory&) = delete;

    void* allocate(std::size_t size)
    {
        if (size <= kSlotSize)
            for (Slot& s : m_slots)
                if (!s.used.exchange(true, std::memory_order_acquire))
                    return s.storage;
        return ::operator new(size);
    }
    void deallocate(void* p)
    {
        for (Slot& s : m_slots)
            if (p == s.storage) {
                s.used.store(false, std::memory_order_release);
                return;
            }
        ::operator delete(p);
    }

private:
    static constexpr std::size_t kSlotSize = 256;
    struct Slot {
        alignas(std::max_align_t) unsigned char storage[kSlotSize];
        std::atomic<bool> used{false};
    };
    // A posted handler and the strand's own wrapper of it, plus one spare.
    std::array<Slot, 3> m_slots;
};

// The allocator Asio finds on a handler (asio::bind_allocator). It shares
// the memory it hands out: Asio frees a handler's storage after the handler
// (and whatever it kept alive) may already be gone.
template <typename T>
class HandlerAllocator {
public:
    using value_type = T;
    explicit HandlerAllocator(std::shared_ptr<HandlerMemory> memory) : m_memory(std::move(memory)) {}
    template <typename U>
    HandlerAllocator(const HandlerAllocator<U>& other) noexcept : m_memory(other.m_memory)
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(m_memory->allocate(sizeof(T) * n)); }
    void deallocate(T* p, std::size_t) { m_memory->deallocate(p); }
    template <typename U>
    bool operator==(const HandlerAllocator<U>& other) const noexcept
    {
        return m_memory == other.m_memory;
    }
    template <typename U>
    bool operator!=(const HandlerAllocator<U>& other) const noexcept
    {
        return m_memory != other.m_memory;
    }

private:
    template <typename>
    friend class HandlerAllocator;
    std::shared_ptr<HandlerMemory> m_memory;
};

} // namespace lirune::detail
