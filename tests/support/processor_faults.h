// processor_faults.h - real processor faults on purpose, for the fault box checks (fault_demo
// and the board's fault build). The sanitizers would report these themselves; the point is the
// processor's own fault, so they are kept out of their reach.
#pragma once

#include <csignal>

#if defined(__GNUC__)
#define PROCESSOR_FAULT __attribute__((no_sanitize("address", "undefined")))
#else
#define PROCESSOR_FAULT
#endif

// Volatile, so the compiler can neither fold the divide nor drop the store as dead.
inline volatile int faultDividend = 7;
inline volatile int faultDivisor = 0;

// An integer divide by zero.
PROCESSOR_FAULT inline int divideByZero() {
    return faultDividend / faultDivisor;
}

// An access violation: a store through a null pointer.
PROCESSOR_FAULT inline void storeThroughNull() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// A stack overflow: each call keeps a page of its own live, so the stack runs out quickly.
inline int recurse(int depth) {
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return recurse(depth + 1) + page[0];
}

// A breakpoint.
inline void breakpoint() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("int3");
#else
    std::raise(SIGTRAP);
#endif
}
