// Fuzzes the hand-over message parser: any text from another process must parse or be refused.
#include <cstddef>
#include <cstdint>

#include "Patient/PatientQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString message = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    StartUp::PatientQuery fields;
    if (PatientList::parseHandOver(message, fields) && fields.mode != 1 && fields.mode != 2)
        __builtin_trap();
    return 0;
}
