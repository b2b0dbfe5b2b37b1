// fault_demo.cpp - installs the fault report and then faults on purpose, for the fault box check.
// usage: fault_demo segv|divide|stack|trap; anything else exits 2 without faulting.
#include <cstring>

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
    }
    return 2;
}
