#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

// One block of memory for the records read from one game-data file.
//
// A catalogue is hundreds of thousands of small records, each its own
// shared object. Made through `makeRecord` while a `RecordArena::Scope` is
// installed on the thread, a record (with its reference count) is carved
// from the arena's large blocks instead of the heap, and letting it go costs
// a decrement: the blocks are given back all at once when the last record
// of the file (and the scope) has let go of them. Records outlive the scope
// and may be let go on any thread. What a record holds itself (texts, lists)
// still comes from the heap.
//
// Counting the records costs no atomic operation while the scope is
// installed: the scope takes a large provisional number of references at
// once, each allocation uses one of them with a plain decrement, and the
// scope gives back the ones it did not use when it ends. A record let go
// before then only lowers a count that stays above zero.
class RecordArena {
public:
    // Installs a new arena on the current thread for its lifetime; records
    // made meanwhile on this thread come from it.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        RecordArena* m_arena;
        RecordArena* m_previous;
    };

    // The arena installed on this thread, or null.
    static RecordArena* current() { return t_current; }

    // `bytes` aligned to `alignment` (at most the alignment of max_align_t);
    // each allocation holds the arena until it is given back. Only while the
    // arena's scope is installed, on its thread.
    void* allocate(size_t bytes, size_t alignment) {
        if (m_provisional == 0)
            takeProvisional();
        --m_provisional;
        size_t offset = (m_used + alignment - 1) & ~(alignment - 1);
        if (offset + bytes > m_blockBytes)
            return allocateInNewBlock(bytes, alignment);
        m_used = offset + bytes;
        return m_block + offset;
    }
    void release() {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(this);
    }

    // What the arenas of the process hold now (for the load bench).
    static size_t liveBytes();

private:
    RecordArena() = default;
    ~RecordArena();
    void* allocateInNewBlock(size_t bytes, size_t alignment);
    void takeProvisional();
    static void destroy(RecordArena* arena);

    static inline thread_local RecordArena* t_current = nullptr;

    // The scope's, the provisional ones it holds, then one per allocation.
    std::atomic<long> m_references{1};
    long m_provisional = 0; // taken by the scope, not yet used (its thread only)
    struct Block;
    Block* m_blocks = nullptr;
    char* m_block = nullptr;
    size_t m_blockBytes = 0;
    size_t m_used = 0;
};

// The allocator that `makeRecord` gives `std::allocate_shared`.
template <typename T> class RecordArenaAllocator {
public:
    using value_type = T;

    explicit RecordArenaAllocator(RecordArena* arena) : m_arena(arena) {}
    template <typename U>
    RecordArenaAllocator(const RecordArenaAllocator<U>& other) noexcept : m_arena(other.arena()) {}

    T* allocate(size_t count) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        return static_cast<T*>(m_arena->allocate(count * sizeof(T), alignof(T)));
    }
    void deallocate(T*, size_t) noexcept { m_arena->release(); }

    RecordArena* arena() const { return m_arena; }
    template <typename U> bool operator==(const RecordArenaAllocator<U>& other) const {
        return m_arena == other.arena();
    }

private:
    RecordArena* m_arena;
};

// A new record, from the thread's arena when one is installed.
template <typename T> std::shared_ptr<T> makeRecord() {
    if (RecordArena* arena = RecordArena::current())
        return std::allocate_shared<T>(RecordArenaAllocator<T>(arena));
    return std::make_shared<T>();
}
