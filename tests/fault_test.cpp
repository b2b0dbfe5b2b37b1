// fault_test.cpp - the fault report's texts and how Linux signals map onto Windows exceptions.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <string>

#include "fault.h"
#include "fault_posix.h"

TEST(FaultReport, EachExceptionCodeHasItsText) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0xC0000005u, "Please restart Farrowby."},
        {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {0x80000003u, "EXCEPTION_BREAKPOINT"},
        {0x80000004u, "EXCEPTION_SINGLE_STEP"},
        {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
        {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
        {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION"},
        {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND"},
        {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
        {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT"},
        {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
        {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
        {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK"},
        {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW"},
        {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
        {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
        {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
        {0u, "EXCEPTION_UNKNOWN"},
        {0xC0000409u, "EXCEPTION_UNKNOWN"},  // stack buffer overrun: not in the table
        {0xE06D7363u, "EXCEPTION_UNKNOWN"},  // a C++ exception
    };
    std::set<uint32_t> ownText;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(std::string(faultText(c.code)), c.text);
        if (std::string(c.text) != "EXCEPTION_UNKNOWN") ownText.insert(c.code);
    }
    // The Windows report makes its texts ahead of the fault from this list: a code left out of
    // it would be reported as unknown.
    std::set<uint32_t> listed;
    for (size_t i = 0; faultCodeAt(i) != 0; ++i)
        listed.insert(faultCodeAt(i));
    EXPECT_EQ(listed, ownText);
}

TEST(FaultReport, CaptionKeepsItsTrailingSpace) {
    EXPECT_EQ(std::string(faultCaption), "Adaptation step. ");
}

TEST(FaultReport, SignalsReadAsTheWindowsExceptionTheyStandFor) {
    struct Case {
        const char* name;
        int signal;
        int code;
        bool atStackEnd;
        const char* text;
    };
    const Case cases[] = {
        {"null pointer", SIGSEGV, SEGV_MAPERR, false, "Please restart Farrowby."},
        {"write to read-only page", SIGSEGV, SEGV_ACCERR, false, "Please restart Farrowby."},
        {"stack overflow", SIGSEGV, SEGV_MAPERR, true, "EXCEPTION_STACK_OVERFLOW"},
        {"misaligned access", SIGBUS, BUS_ADRALN, false, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {"mapped file gone", SIGBUS, BUS_ADRERR, false, "EXCEPTION_IN_PAGE_ERROR"},
        {"hardware error", SIGBUS, BUS_OBJERR, false, "EXCEPTION_IN_PAGE_ERROR"},
        {"bad opcode", SIGILL, ILL_ILLOPC, false, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {"ud2", SIGILL, ILL_ILLOPN, false, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {"privileged opcode", SIGILL, ILL_PRVOPC, false, "EXCEPTION_PRIV_INSTRUCTION"},
        {"privileged register", SIGILL, ILL_PRVREG, false, "EXCEPTION_PRIV_INSTRUCTION"},
        {"integer divide by zero", SIGFPE, FPE_INTDIV, false, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {"integer overflow", SIGFPE, FPE_INTOVF, false, "EXCEPTION_INT_OVERFLOW"},
        {"float divide by zero", SIGFPE, FPE_FLTDIV, false, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
        {"float overflow", SIGFPE, FPE_FLTOVF, false, "EXCEPTION_FLT_OVERFLOW"},
        {"float underflow", SIGFPE, FPE_FLTUND, false, "EXCEPTION_FLT_UNDERFLOW"},
        {"float inexact", SIGFPE, FPE_FLTRES, false, "EXCEPTION_FLT_INEXACT_RESULT"},
        {"float invalid", SIGFPE, FPE_FLTINV, false, "EXCEPTION_FLT_INVALID_OPERATION"},
        {"subscript out of range", SIGFPE, FPE_FLTSUB, false, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {"fpe raised by hand", SIGFPE, SI_USER, false, "EXCEPTION_UNKNOWN"},
        {"single step", SIGTRAP, TRAP_TRACE, false, "EXCEPTION_SINGLE_STEP"},
        {"breakpoint", SIGTRAP, TRAP_BRKPT, false, "EXCEPTION_BREAKPOINT"},
        {"int3 as the kernel reports it", SIGTRAP, SI_KERNEL, false, "EXCEPTION_BREAKPOINT"},
        {"stack end only counts for SIGSEGV", SIGBUS, BUS_ADRERR, true, "EXCEPTION_IN_PAGE_ERROR"},
        {"abort", SIGABRT, SI_TKILL, false, "EXCEPTION_UNKNOWN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(faultText(exceptionCodeForSignal(c.signal, c.code, c.atStackEnd))),
                  c.text);
    }
}
