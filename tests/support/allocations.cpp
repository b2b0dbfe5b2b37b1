// allocations.cpp - operator new and delete over malloc and free, with a limit and a count.

#include "allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <malloc.h>
static size_t blockBytes(void* block) {
    return _msize(block);
}
#else
#include <malloc.h>
static size_t blockBytes(void* block) {
    return malloc_usable_size(block);
}
#endif

static std::atomic<size_t> limitBytes{SIZE_MAX};
static std::atomic<size_t> held{0};

AllocationLimit::AllocationLimit(size_t bytes) {
    limitBytes = bytes;
}

AllocationLimit::~AllocationLimit() {
    limitBytes = SIZE_MAX;
}

size_t heldBytes() {
    return held.load();
}

// Not inlined, so that the compiler sees each free as the delete it is, not as a mismatch.
#if defined(__GNUC__)
#define REPLACED_ALLOCATION __attribute__((noinline))
#else
#define REPLACED_ALLOCATION
#endif

REPLACED_ALLOCATION void* operator new(size_t bytes) {
    void* block = bytes > limitBytes.load() ? nullptr : std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    held += blockBytes(block);
    return block;
}
REPLACED_ALLOCATION void* operator new[](size_t bytes) {
    return operator new(bytes);
}
REPLACED_ALLOCATION void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    held -= blockBytes(block);
    std::free(block);
}
REPLACED_ALLOCATION void operator delete[](void* block) noexcept {
    operator delete(block);
}
REPLACED_ALLOCATION void operator delete(void* block, size_t) noexcept {
    operator delete(block);
}
REPLACED_ALLOCATION void operator delete[](void* block, size_t) noexcept {
    operator delete(block);
}
