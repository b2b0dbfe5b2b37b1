// fault.h - the report of a fatal processor fault: a message box, then exit code 0.
// Installed once at start-up; on Windows the unhandled-exception filter, on Linux signal handlers
// on an alternate stack, so that a stack overflow is reported too.
#pragma once

#include <cstdint>

constexpr const char* faultCaption = "Adaptation step. ";

// The message for a Windows exception code ("EXCEPTION_UNKNOWN" for any code not in the table).
const char* faultText(uint32_t exceptionCode);

// Installs the report for the rest of the run.
void installFaultReport();
