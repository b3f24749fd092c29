// Fuzzes the measurement record and point parser: records come from the data server. Every line of
// the input is one record, its texts separated by tabs.
#include <cstddef>
#include <cstdint>

#include "HVKWidget/DiagnoseViewMath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    for (const QString &line : input.split(QLatin1Char('\n'))) {
        const auto record = DiagnoseViewMath::parseRecord(line.split(QLatin1Char('\t')));
        if (!record)
            continue;
        // What was read must read back the same once written.
        const auto again = DiagnoseViewMath::parseRecord(DiagnoseViewMath::encodeRecord(*record));
        if (!again || again->points != record->points || again->order != record->order)
            __builtin_trap();
    }
    return 0;
}
