// fault_demo.cpp - installs the fault report and then faults on purpose, for the fault box check.
// usage: fault_demo segv|divide|stack|trap; anything else exits 2 without faulting.
#include <csignal>
#include <cstring>

#include "fault.h"

// Volatile, so the compiler can neither fold the divide nor drop the store as dead.
static volatile int dividend = 7;
static volatile int divisor = 0;

// The sanitizers would report these themselves; the point is the processor's fault.
#if defined(__GNUC__)
#define PROCESSOR_FAULT __attribute__((no_sanitize("address", "undefined")))
#else
#define PROCESSOR_FAULT
#endif

PROCESSOR_FAULT static int divide() {
    return dividend / divisor;
}

PROCESSOR_FAULT static void storeThroughNull() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Each call keeps a page of its own live, so the stack runs out quickly.
static int recurse(int depth) {
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return recurse(depth + 1) + page[0];
}

int main(int argc, char** argv) {
    installFaultReport();
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "segv") == 0) {
        storeThroughNull();
    } else if (std::strcmp(what, "divide") == 0) {
        return divide();
    } else if (std::strcmp(what, "stack") == 0) {
        return recurse(1);
    } else if (std::strcmp(what, "trap") == 0) {
#if defined(__i386__) || defined(__x86_64__)
        __asm__ volatile("int3");
#else
        std::raise(SIGTRAP);
#endif
    }
    return 2;
}
