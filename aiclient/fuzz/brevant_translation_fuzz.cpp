// Feeds arbitrary bytes to the translation file reader.
#include <QByteArray>

#include "Look.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TranslationTable table = parseTranslationFile(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        (void)it.value().size();
    return 0;
}
