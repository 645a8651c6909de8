#include "utils/record_arena.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Large enough that a catalogue takes a few hundred blocks, small enough
// that a tiny file does not hold much more than it needs.
constexpr size_t kBlockBytes = 256 * 1024;

// References the scope takes at a time (a large file makes a few hundred
// thousand records).
constexpr long kProvisionalReferences = 1L << 24;

std::atomic<size_t> g_liveBytes{0};

} // namespace

struct RecordArena::Block {
    Block* next;
    size_t bytes;
    // The records follow, aligned for any of them.
    alignas(std::max_align_t) char data[1];
};

RecordArena::Scope::Scope() : m_arena(new RecordArena), m_previous(t_current) {
    t_current = m_arena;
}

RecordArena::Scope::~Scope() {
    t_current = m_previous;
    // The scope's reference and the provisional ones it did not use; the
    // arena lives on while records made from it do.
    const long unused = m_arena->m_provisional + 1;
    m_arena->m_provisional = 0;
    if (m_arena->m_references.fetch_sub(unused, std::memory_order_acq_rel) == unused)
        destroy(m_arena);
}

void RecordArena::takeProvisional() {
    m_references.fetch_add(kProvisionalReferences, std::memory_order_relaxed);
    m_provisional = kProvisionalReferences;
}

void* RecordArena::allocateInNewBlock(size_t bytes, size_t alignment) {
    const size_t dataBytes = std::max(kBlockBytes, bytes + alignment);
    const size_t total = offsetof(Block, data) + dataBytes;
    void* memory = std::malloc(total);
    if (!memory) {
        ++m_provisional; // the reference taken for it goes unused
        throw std::bad_alloc();
    }
    Block* block = static_cast<Block*>(memory);
    block->next = m_blocks;
    block->bytes = total;
    m_blocks = block;
    g_liveBytes.fetch_add(total, std::memory_order_relaxed);
    m_block = block->data;
    m_blockBytes = dataBytes;
    const size_t offset = 0; // the block's data is aligned for any record
    m_used = offset + bytes;
    return m_block + offset;
}

RecordArena::~RecordArena() {
    for (Block* block = m_blocks; block;) {
        Block* next = block->next;
        g_liveBytes.fetch_sub(block->bytes, std::memory_order_relaxed);
        std::free(block);
        block = next;
    }
}

void RecordArena::destroy(RecordArena* arena) {
    delete arena;
}

size_t RecordArena::liveBytes() {
    return g_liveBytes.load(std::memory_order_relaxed);
}
