// fault.h - the report of a fatal fault: a message box, then exit code 0.
// Installed once at start-up; on Windows the unhandled-exception filter, on Linux signal handlers
// on an alternate stack, so that a stack overflow is reported too. An uncaught C++ exception and
// an abort end in the same report, through the terminate handler and a SIGABRT handler.
// The Windows report makes all it needs at install (texts, the box's thread), so a fault inside
// the heap or the loader still gets its box, and after OK terminates the process at once, as
// Windows ends a faulted process: no exit handlers, no DLL detach. The Linux stand-in allocates
// (fault_posix.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* faultCaption = "Adaptation step. ";

// The Windows exception codes the report has a text for, spelt out so every build knows them.
constexpr uint32_t accessViolationCode = 0xC0000005u;
constexpr uint32_t datatypeMisalignmentCode = 0x80000002u;
constexpr uint32_t breakpointCode = 0x80000003u;
constexpr uint32_t singleStepCode = 0x80000004u;
constexpr uint32_t inPageErrorCode = 0xC0000006u;
constexpr uint32_t illegalInstructionCode = 0xC000001Du;
constexpr uint32_t noncontinuableExceptionCode = 0xC0000025u;
constexpr uint32_t invalidDispositionCode = 0xC0000026u;
constexpr uint32_t arrayBoundsExceededCode = 0xC000008Cu;
constexpr uint32_t fltDenormalOperandCode = 0xC000008Du;
constexpr uint32_t fltDivideByZeroCode = 0xC000008Eu;
constexpr uint32_t fltInexactResultCode = 0xC000008Fu;
constexpr uint32_t fltInvalidOperationCode = 0xC0000090u;
constexpr uint32_t fltOverflowCode = 0xC0000091u;
constexpr uint32_t fltStackCheckCode = 0xC0000092u;
constexpr uint32_t fltUnderflowCode = 0xC0000093u;
constexpr uint32_t intDivideByZeroCode = 0xC0000094u;
constexpr uint32_t intOverflowCode = 0xC0000095u;
constexpr uint32_t privInstructionCode = 0xC0000096u;
constexpr uint32_t stackOverflowCode = 0xC00000FDu;
// What the report takes an uncaught C++ exception or an abort for: the code MSVC raises for a C++
// exception, which has no text of its own.
constexpr uint32_t cppExceptionCode = 0xE06D7363u;

// The message for a Windows exception code ("EXCEPTION_UNKNOWN" for any code not in the table).
const char* faultText(uint32_t exceptionCode);
// The index-th code that has a text of its own, from 0; 0 past the last. For a report that makes
// its texts ahead of the fault.
uint32_t faultCodeAt(size_t index);

// Installs the report for the rest of the run.
void installFaultReport();
