// allocations.h - the test programs' own operator new, linked into those that need it: an
// allocation above a limit fails, as it would with the address space used up, and the bytes held
// through operator new are counted, so that a test can see memory given back.
#pragma once

#include <cstddef>
#include <cstdint>

// While one lives, every allocation of more than bytes throws bad_alloc; the limit is lifted when
// it goes, whatever the test did in between.
class AllocationLimit {
public:
    explicit AllocationLimit(size_t bytes);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

// The bytes held through operator new right now, as the C library sizes each block.
size_t heldBytes();
