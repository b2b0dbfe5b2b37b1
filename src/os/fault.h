// fault.h - the report of a fatal fault: a message box, then the program gone.
// Installed once at start-up, before the window opens; on Windows the unhandled-exception
// filter, on Linux signal handlers on an alternate stack (fault_posix.cpp, a stand-in that
// allocates). An uncaught C++ exception and an abort end in the same report, through the
// terminate handler and a SIGABRT handler.
// On Windows a fault may come from inside the heap or the loader, holding their locks, so the
// faulting thread only hands the fault over: a thread of the report's own, made ready at install
// (its texts, its queue, the libraries and theme its box is drawn with), shows the box from its
// own stack, so a stack overflow, which leaves the faulting thread only its guaranteed reserve,
// is reported too. The board's window owns the box whenever it exists, active or not; the box
// asks for the foreground, and where Windows refuses it the board's button in the taskbar
// flashes. After OK the process ends at once with code 0, as Windows ends a faulted process: no
// exit handlers, no static destructors, no DLL detach. A box that has not come up within a few
// seconds waits on a lock the faulting thread holds (the process heap's, from which it allocates,
// or the loader's): then the process ends with the fault's code, and no box.
// What it can not report: heap corruption on 64-bit Windows, where the heap manager ends the
// process through Windows Error Reporting at once (termination on corruption is on for every
// 64-bit process), and a stack overflow whose work after the fault outruns the faulting thread's
// reserve, which ends the process with no box.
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

// Installs the report for the rest of the run. Called on the thread that then opens the board's
// window, whose shown top-level window owns the box; returns once the box thread is ready.
void installFaultReport();
