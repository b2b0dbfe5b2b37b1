// fault_posix.h - how the Linux fault report reads a fatal signal: as the Windows exception it
// stands for, so the message is the one the Windows build would show.
#pragma once

#include <cstdint>

// The Windows exception code for signal with its si_code; atStackEnd when the faulting address
// lies at the end of the stack. 0 (shown as "EXCEPTION_UNKNOWN") for anything else.
uint32_t exceptionCodeForSignal(int signal, int code, bool atStackEnd);
