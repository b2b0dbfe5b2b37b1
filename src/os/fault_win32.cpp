// fault_win32.cpp - the fatal-fault report on Windows: the unhandled-exception filter shows the
// fault's text in a message box over the active window, then ends the process with code 0.
// A fault may come from inside the heap or the loader, holding their locks (a corrupted heap
// faults inside malloc), so once it has happened nothing runs that could wait on them: no
// allocation, no thread start, no library load. Everything the box needs (each fault's text and
// the caption as wide texts, and the thread that shows the box, its controls' library loaded,
// waiting for its cue) is made when the report is installed. The faulting thread only hands over
// the code and the owner window; the box thread shows the box from its own stack, so a stack
// overflow, which leaves the faulting thread only its guaranteed reserve, still gets its report.
// After OK the process is terminated at once, as Windows ends a process on an unhandled fault: no
// exit handlers, no static destructors, no DLL detach (the graphics driver's, with a live device)
// run in a process that has just faulted. An uncaught C++ exception (the terminate handler) and an
// abort (SIGABRT) end in the same report, as "EXCEPTION_UNKNOWN".
#include <windows.h>

#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "fault.h"
#include "os_win32.h"

// Enough for the filter to hand over the fault and answer the box's messages after the guard
// page has been hit.
constexpr ULONG stackReserveBytes = 64 * 1024;

struct FaultText {
    DWORD code;
    std::wstring text;
};

struct FaultReport {
    std::wstring caption;
    std::vector<FaultText> texts;  // every code with a text of its own
    std::wstring unknownText;      // and the text of all the others
    HANDLE cue = nullptr;          // set once the fault has been handed over
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    LONG taken = 0;  // the first fault is reported; a later one on another thread only waits
    HWND owner = nullptr;
    DWORD code = 0;
};

static FaultReport report;

static const wchar_t* textOf(DWORD code) {
    for (const FaultText& text : report.texts) {
        if (text.code == code) return text.text.c_str();
    }
    return report.unknownText.c_str();
}

[[noreturn]] static void showAndTerminate() {
    MessageBoxW(report.owner, textOf(report.code), report.caption.c_str(), MB_OK);
    TerminateProcess(GetCurrentProcess(), 0);
    for (;;)
        Sleep(INFINITE);  // TerminateProcess does not return for the calling process
}

static DWORD WINAPI boxThread(void*) {
    // A first button, drawn once into memory and destroyed, makes this thread's message queue
    // and loads what the box's controls come from and are drawn with (Common Controls 6, which
    // the manifest asks for, and the theme's), so the box has no library to load for them after
    // the fault. Message-only: no broadcast waits on it.
    HWND button = CreateWindowExW(0, L"Button", L"OK", WS_CHILD, 0, 0, 88, 26, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    DeleteDC(memory);
    DestroyWindow(button);
    WaitForSingleObject(report.cue, INFINITE);
    showAndTerminate();
}

[[noreturn]] static void reportAndExit(DWORD code) {
    // A fault inside the box itself: nothing is left to show it.
    if (GetCurrentThreadId() == report.threadId) TerminateProcess(GetCurrentProcess(), 0);
    if (InterlockedExchange(&report.taken, 1) == 0) {
        // GetActiveWindow answers for the calling thread's queue, so ask here, not in the box
        // thread.
        report.owner = GetActiveWindow();
        report.code = code;
        if (report.cue == nullptr || report.thread == nullptr) showAndTerminate();
        SetEvent(report.cue);
    }
    // The box disables and deactivates its owner, which sends the owner's thread messages and
    // waits for them to be handled: answering them here lets the box open. The box and its owner
    // share one input queue, taken in turn, so this thread's queued input (a mouse move over the
    // board) is taken and dropped, or the box would wait behind it; the board is disabled under
    // the box anyway. Posted messages (close, paint) stay where they are: none wakes this wait.
    // Input already queued wakes no wait, so the queue is emptied before each one.
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT | PM_QS_SENDMESSAGE)) {
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE | QS_INPUT);
    }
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
    report.caption = wideText(utf8ToText(faultCaption));
    for (size_t i = 0; faultCodeAt(i) != 0; ++i)
        report.texts.push_back({faultCodeAt(i), wideText(utf8ToText(faultText(faultCodeAt(i))))});
    report.unknownText = wideText(utf8ToText(faultText(0)));  // no fault has code 0
    report.cue = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (report.cue != nullptr) {
        report.thread = CreateThread(nullptr, 0, boxThread, nullptr, 0, &report.threadId);
    }
    ULONG reserve = stackReserveBytes;
    SetThreadStackGuarantee(&reserve);
    SetUnhandledExceptionFilter(reportFault);
    std::set_terminate(reportTermination);
    std::signal(SIGABRT, reportAbort);
}
