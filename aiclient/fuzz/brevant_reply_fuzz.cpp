// Feeds arbitrary bytes to the analysis reply parser and the outline builder.
#include <QByteArray>

#include "ImageAiResolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ImgDetections detections;
    parseDetections(QByteArray(reinterpret_cast<const char *>(data), int(size)), detections);
    const QStringList names = detectionNames(detections);
    const QList<int> positions = detectionPositions(detections);
    const QList<int> classes = detectionClasses(detections);
    const QList<QPainterPath> outlines = detectionOutlines(detections);
    if (names.size() != positions.size() || names.size() != classes.size() || outlines.size() != names.size())
        __builtin_trap();
    for (const QPainterPath &outline : outlines)
        (void)outline.boundingRect();
    return 0;
}
