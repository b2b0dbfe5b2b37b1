// fault_win32.cpp - the fault report on Windows, as fault.h tells it: the unhandled-exception
// filter, the box thread made ready at install, the bounded wait for its box and the ends.
// Once a fault has happened nothing here runs on the faulting thread that allocates, starts a
// thread or loads a library; the box thread may, which is why the faulting thread's wait for it
// has a bound.
#include <windows.h>

#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "fault.h"
#include "os_win32.h"

// The faulting thread's own reserve, for what it does after a stack overflow: the system's
// dispatch of the fault, this file's filter and the messages the box's owner is sent while the
// box is up (its activation, the player's clicks on the board under it). Under Wine that work
// writes 15.4 KiB deep (docs/benchmarks.md, with the command); four times that leaves room for
// Windows' own themed caption drawing, which Wine's is not.
constexpr ULONG stackReserveBytes = 64 * 1024;
// How long the faulting thread waits for the box to come up. The box thread is ready before the
// board starts, so its box is up in well under a second even on a slow machine; one that has not
// come up within a few seconds is waiting on a lock the faulting thread holds (the process
// heap's, or the loader's) and never will, and the player is better served by the process gone.
constexpr DWORD boxWaitMs = 5000;
// How often the box thread looks, from inside the box's own message loop, whether its box is up:
// the shortest period a timer has.
constexpr UINT boxCheckMs = USER_TIMER_MINIMUM;

struct FaultText {
    DWORD code;
    std::wstring text;
};

struct FaultReport {
    std::wstring caption;
    std::vector<FaultText> texts;  // every code with a text of its own
    std::wstring unknownText;      // and the text of all the others
    HANDLE ready = nullptr;        // set once the box thread has made all it can ahead
    HANDLE cue = nullptr;          // set once the fault has been handed over
    HANDLE shown = nullptr;        // set once the box is on the screen
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    DWORD boardThreadId = 0;  // the thread that installed the report, which opens the window
    LONG taken = 0;  // the first fault is reported; a later one on another thread only waits
    DWORD code = 0;
    HWND owner = nullptr;  // the board's window, once the box thread has looked for it
};

static FaultReport report;

static const wchar_t* textOf(DWORD code) {
    for (const FaultText& text : report.texts) {
        if (text.code == code) return text.text.c_str();
    }
    return report.unknownText.c_str();
}

// The board's window: a shown window of the thread that opened it, owned by no other window (the
// thread's other top-level windows, such as the input method's, are hidden).
static BOOL CALLBACK takeBoardWindow(HWND window, LPARAM) {
    if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
    report.owner = window;
    return FALSE;
}

static BOOL CALLBACK takeShownWindow(HWND window, LPARAM found) {
    if (!IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Called from the box's own message loop. A timer's message comes only once no window of the
// thread waits to be painted, so a box shown by then has been drawn and is up.
static void CALLBACK checkBoxUp(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), takeShownWindow, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr) return;
    KillTimer(nullptr, timer);
    SetEvent(report.shown);
    // A process in the background may not take the foreground, and then the box has asked in
    // vain: the board's button in the taskbar flashes until the player brings the board, and the
    // box above it, forward.
    if (GetForegroundWindow() != box) {
        FLASHWINFO flash = {sizeof flash, report.owner != nullptr ? report.owner : box,
                            FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
        FlashWindowEx(&flash);
    }
}

[[noreturn]] static void showAndTerminate() {
    // Whether it is active or not, the board's window owns the box, so the box stays above the
    // board and comes forward with it; before the window exists the box has no owner. A minimised
    // board owns it too: Windows hides a window's owned windows as it is minimised and shows them
    // again as it is restored, which its documentation tells of windows already open; a box
    // opened once the board is minimised comes up under Wine, so the board is left as the player
    // keeps it. Were it hidden on a Windows, the box would never come up and the wait below would
    // end the process; restoring the board unactivated before the box would then be the mend.
    EnumThreadWindows(report.boardThreadId, takeBoardWindow, 0);
    SetTimer(nullptr, 0, boxCheckMs, checkBoxUp);
    MessageBoxW(report.owner, textOf(report.code), report.caption.c_str(),
                MB_OK | MB_SETFOREGROUND);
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
    SetEvent(report.ready);
    WaitForSingleObject(report.cue, INFINITE);
    showAndTerminate();
}

// Answers the messages the box's owner is sent, on the owner's thread, until until is set (true)
// or limitMs has passed (false); with no handle and INFINITE, for good. The box disables and
// deactivates its owner, which sends the owner's thread messages and waits for them to be
// handled: answering them here lets the box open. The box and its owner share one input queue,
// taken in turn, so this thread's queued input (a mouse move over the board) is taken and dropped,
// or the box would wait behind it; the board is disabled under the box anyway. Posted messages
// (close, paint) stay where they are: none wakes this wait. Input already queued wakes no wait,
// so the queue is emptied before each one.
static bool answerOwnersMessages(HANDLE until, DWORD limitMs) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT | PM_QS_SENDMESSAGE)) {
        }
        DWORD left = INFINITE;
        if (limitMs != INFINITE) {
            const ULONGLONG waited = GetTickCount64() - start;
            if (waited >= limitMs) return false;
            left = limitMs - static_cast<DWORD>(waited);
        }
        const DWORD handles = until != nullptr ? 1 : 0;
        const DWORD woken =
            MsgWaitForMultipleObjects(handles, &until, FALSE, left, QS_SENDMESSAGE | QS_INPUT);
        if (handles == 1 && woken == WAIT_OBJECT_0) return true;
    }
}

[[noreturn]] static void reportAndExit(DWORD code) {
    // A fault inside the box thread itself: nothing is left to show the box.
    if (GetCurrentThreadId() == report.threadId) {
        TerminateProcess(GetCurrentProcess(), report.code != 0 ? report.code : code);
    }
    if (InterlockedExchange(&report.taken, 1) == 0) {
        report.code = code;
        if (report.thread == nullptr) showAndTerminate();
        SetEvent(report.cue);
        // A box that never came up has reported nothing: the process ends as Windows ends a
        // faulted process, with the fault's code.
        if (!answerOwnersMessages(report.shown, boxWaitMs)) {
            TerminateProcess(GetCurrentProcess(), code);
        }
    }
    answerOwnersMessages(nullptr, INFINITE);
    for (;;)
        Sleep(INFINITE);  // answerOwnersMessages does not return without a handle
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
    report.boardThreadId = GetCurrentThreadId();
    report.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report.cue = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report.shown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (report.ready != nullptr && report.cue != nullptr && report.shown != nullptr) {
        report.thread = CreateThread(nullptr, 0, boxThread, nullptr, 0, &report.threadId);
    }
    // The box thread's making ready loads libraries, and holds the loader's lock while it does,
    // which the board's start-up takes too, with GDI's own locks in the other order (GDI's face
    // for a font that is not in the Fonts folder loads the font system): the two at once can wait
    // on each other for ever. So the start-up waits until the box thread is ready, or has ended.
    if (report.thread != nullptr) {
        const HANDLE readyOrEnded[] = {report.ready, report.thread};
        WaitForMultipleObjects(2, readyOrEnded, FALSE, INFINITE);
    }
    ULONG reserve = stackReserveBytes;
    SetThreadStackGuarantee(&reserve);
    SetUnhandledExceptionFilter(reportFault);
    std::set_terminate(reportTermination);
    std::signal(SIGABRT, reportAbort);
}
