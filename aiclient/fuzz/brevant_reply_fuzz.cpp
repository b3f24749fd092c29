// Feeds arbitrary bytes to the analysis reply parser and the outline builder, on a film of
// 640 x 480 as the client takes the points.
#include <QByteArray>

#include "ImageAiResolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ResolvedReply resolved =
        resolveReply(QByteArray(reinterpret_cast<const char *>(data), int(size)), FilmFrame{1.0, 1.0, QSize(640, 480)});
    const ImgDetections &detections = resolved.detections;
    const QStringList names = detectionNames(detections);
    const QList<int> positions = detectionPositions(detections);
    const QList<int> classes = detectionClasses(detections);
    const QList<QPainterPath> outlines = detectionOutlines(detections);
    if (names.size() != positions.size() || names.size() != classes.size() || outlines.size() != names.size())
        __builtin_trap();
    if (resolved.outlines.size() != outlines.size())
        __builtin_trap();
    for (const FindingOutline &outline : resolved.outlines) {
        const QRectF b = outline.bounds();
        // Every point is held to the film.
        if (!outline.isEmpty() && (b.left() < 0 || b.top() < 0 || b.right() > 639 || b.bottom() > 479))
            __builtin_trap();
        (void)outline.contains(QPointF(320, 240));
    }
    return 0;
}
