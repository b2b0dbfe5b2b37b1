// fault_posix.cpp - the fatal-fault report on Linux: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP
// become the Windows exception they stand for, shown in an SDL message box, then exit code 0;
// an uncaught C++ exception (the terminate handler) and SIGABRT show "EXCEPTION_UNKNOWN".
// The handlers run on their own stack, so a stack overflow is reported too. Unlike the Windows
// report, which makes all it needs before any fault, this one allocates and is not
// async-signal-safe: an SDL message box can not be shown without allocating, so a fault inside
// malloc may leave it waiting. It stands in for the Windows report on a developer's machine only.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdio>
#include <exception>

#include "fault.h"
#include "fault_posix.h"

// Room for Xlib and SDL's message box, which run on this stack when the report is shown.
static constexpr size_t altStackBytes = 1u << 20;
// How far beyond the stack's lowest address a fault still counts as running off its end: the
// kernel's guard gap below the stack, plus a large frame that skipped over part of it.
static constexpr uintptr_t stackEndSlackBytes = 1u << 20;

// SIGABRT: what std::abort, a failed assert and the C library's own checks end in.
static constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};

struct FaultState {
    alignas(16) char altStack[altStackBytes];
    uintptr_t stackLow = 0;  // lowest address of the main thread's stack; 0 when unknown
};
static FaultState fault;

uint32_t exceptionCodeForSignal(int signal, int code, bool atStackEnd) {
    switch (signal) {
        case SIGSEGV:
            return atStackEnd ? stackOverflowCode : accessViolationCode;
        case SIGBUS:
            return code == BUS_ADRALN ? datatypeMisalignmentCode : inPageErrorCode;
        case SIGILL:
            return (code == ILL_PRVOPC || code == ILL_PRVREG) ? privInstructionCode
                                                              : illegalInstructionCode;
        case SIGTRAP:
            return code == TRAP_TRACE ? singleStepCode : breakpointCode;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV:
                    return intDivideByZeroCode;
                case FPE_INTOVF:
                    return intOverflowCode;
                case FPE_FLTDIV:
                    return fltDivideByZeroCode;
                case FPE_FLTOVF:
                    return fltOverflowCode;
                case FPE_FLTUND:
                    return fltUnderflowCode;
                case FPE_FLTRES:
                    return fltInexactResultCode;
                case FPE_FLTINV:
                    return fltInvalidOperationCode;
                case FPE_FLTSUB:
                    return arrayBoundsExceededCode;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

static bool atStackEnd(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    if (fault.stackLow == 0) return false;
    const uintptr_t from =
        fault.stackLow > stackEndSlackBytes ? fault.stackLow - stackEndSlackBytes : 0;
    return at >= from && at < fault.stackLow + stackEndSlackBytes;
}

[[noreturn]] static void showReport(const char* text) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, faultCaption, text, nullptr) != 0) {
        // No display to show it on: stderr is the only place left to say why we stopped.
        std::fprintf(stderr, "%s%s\n(no message box: %s)\n", faultCaption, text, SDL_GetError());
    }
    _exit(0);
}

static void report(int signal, siginfo_t* info, void*) {
    const bool overflow = signal == SIGSEGV && atStackEnd(info->si_addr);
    showReport(faultText(exceptionCodeForSignal(signal, info->si_code, overflow)));
}

// Instead of the library's own, which writes to stderr and aborts.
[[noreturn]] static void reportTermination() {
    showReport(faultText(cppExceptionCode));
}

// The main thread's stack bounds as glibc reports them (its size is the stack rlimit).
static uintptr_t mainStackLow() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    size_t size = 0;
    const int got = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return got == 0 ? reinterpret_cast<uintptr_t>(low) : 0;
}

void installFaultReport() {
    std::set_terminate(reportTermination);
    fault.stackLow = mainStackLow();
    stack_t stack = {};
    stack.ss_sp = fault.altStack;
    stack.ss_size = sizeof fault.altStack;
    if (sigaltstack(&stack, nullptr) != 0) return;  // no own stack: faults end the usual way

    struct sigaction action = {};
    action.sa_sigaction = report;
    // A fault inside the report itself then ends the process instead of looping.
    action.sa_flags = int(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
    sigfillset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
}
