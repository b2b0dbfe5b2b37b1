// fault_text.cpp - the fault report's message for each Windows exception code.
// The codes are the Windows ones, named in fault.h so the table builds and is tested everywhere;
// the Linux report maps its signals onto them first.
#include "fault.h"

namespace {

struct FaultMessage {
    uint32_t code;
    const char* text;
};

constexpr FaultMessage messages[] = {
    {accessViolationCode, "Please restart Farrowby."},
    {datatypeMisalignmentCode, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {breakpointCode, "EXCEPTION_BREAKPOINT"},
    {singleStepCode, "EXCEPTION_SINGLE_STEP"},
    {inPageErrorCode, "EXCEPTION_IN_PAGE_ERROR"},
    {illegalInstructionCode, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {noncontinuableExceptionCode, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {invalidDispositionCode, "EXCEPTION_INVALID_DISPOSITION"},
    {arrayBoundsExceededCode, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {fltDenormalOperandCode, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {fltDivideByZeroCode, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {fltInexactResultCode, "EXCEPTION_FLT_INEXACT_RESULT"},
    {fltInvalidOperationCode, "EXCEPTION_FLT_INVALID_OPERATION"},
    {fltOverflowCode, "EXCEPTION_FLT_OVERFLOW"},
    {fltStackCheckCode, "EXCEPTION_FLT_STACK_CHECK"},
    {fltUnderflowCode, "EXCEPTION_FLT_UNDERFLOW"},
    {intDivideByZeroCode, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {intOverflowCode, "EXCEPTION_INT_OVERFLOW"},
    {privInstructionCode, "EXCEPTION_PRIV_INSTRUCTION"},
    {stackOverflowCode, "EXCEPTION_STACK_OVERFLOW"},
};

}  // namespace

const char* faultText(uint32_t exceptionCode) {
    for (const FaultMessage& m : messages) {
        if (m.code == exceptionCode) return m.text;
    }
    return "EXCEPTION_UNKNOWN";
}

uint32_t faultCodeAt(size_t index) {
    return index < sizeof messages / sizeof messages[0] ? messages[index].code : 0;
}
