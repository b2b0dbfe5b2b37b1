// fault_win32.cpp - the fatal-fault report on Windows: the unhandled-exception filter shows the
// fault's text in a message box over the active window, then ends the process with code 0.
// The box is shown from a fresh thread, so a stack overflow, which leaves the faulting thread
// only its guaranteed reserve, still gets its report; meanwhile the faulting thread answers the
// messages the box sends its owner, a window of that thread. An uncaught C++ exception (the
// terminate handler) and an abort (SIGABRT) end in the same report, as "EXCEPTION_UNKNOWN".
#include <windows.h>

#include <csignal>
#include <exception>
#include <string>

#include "fault.h"
#include "os_win32.h"

// Enough for the filter to start the reporting thread after the guard page has been hit.
constexpr ULONG stackReserveBytes = 64 * 1024;

struct FaultReport {
    HWND owner = nullptr;
    DWORD code = 0;
};

static DWORD WINAPI showReport(void* parameter) {
    const FaultReport& report = *static_cast<const FaultReport*>(parameter);
    MessageBoxW(report.owner, wideText(utf8ToText(faultText(report.code))).c_str(),
                wideText(utf8ToText(faultCaption)).c_str(), MB_OK);
    return 0;
}

[[noreturn]] static void reportAndExit(DWORD code) {
    static FaultReport report;
    // GetActiveWindow answers for the calling thread's queue, so ask here, not in the helper.
    report.owner = GetActiveWindow();
    report.code = code;
    HANDLE thread = CreateThread(nullptr, 0, showReport, &report, 0, nullptr);
    if (thread != nullptr) {
        // The box disables and deactivates its owner, which sends the owner's thread messages and
        // waits for them to be handled: a plain wait here would keep the box from ever opening.
        // Only sent messages are taken; nothing posted (input, close, paint) runs now.
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) ==
               WAIT_OBJECT_0 + 1) {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        CloseHandle(thread);
    } else {
        showReport(&report);
    }
    ExitProcess(0);
}

static LONG WINAPI reportFault(EXCEPTION_POINTERS* pointers) {
    reportAndExit(pointers->ExceptionRecord->ExceptionCode);
}

// An exception that nothing catches reaches the filter as one more code; one that terminates
// (it leaves a noexcept function, or std::terminate is called) comes here instead of to the C++
// library's own handler, which writes to stderr and aborts with exit code 3.
[[noreturn]] static void reportTermination() {
    reportAndExit(cppExceptionCode);
}

// abort, which a failed assert ends in, would otherwise end with exit code 3 and no box.
static void reportAbort(int) {
    reportAndExit(cppExceptionCode);
}

void installFaultReport() {
    ULONG reserve = stackReserveBytes;
    SetThreadStackGuarantee(&reserve);
    SetUnhandledExceptionFilter(reportFault);
    std::set_terminate(reportTermination);
    std::signal(SIGABRT, reportAbort);
}
