// fault_demo.cpp - installs the fault report and then faults on purpose, for the fault box check.
// usage: fault_demo segv|divide|stack|trap|throw|abort; anything else exits 2 without faulting.
// throw: a C++ exception that nothing catches; abort: std::abort, as a failed assert ends.
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "fault.h"
#include "support/processor_faults.h"

int main(int argc, char** argv) {
    installFaultReport();
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "segv") == 0) {
        storeThroughNull();
    } else if (std::strcmp(what, "divide") == 0) {
        return divideByZero();
    } else if (std::strcmp(what, "stack") == 0) {
        return recurse(1);
    } else if (std::strcmp(what, "trap") == 0) {
        breakpoint();
    } else if (std::strcmp(what, "throw") == 0) {
        throw std::runtime_error("uncaught on purpose");
    } else if (std::strcmp(what, "abort") == 0) {
        std::abort();
    }
    return 2;
}
