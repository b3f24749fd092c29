// Writes a raw scan file of a synthetic plate (or, with --stream, the bare scan stream):
// ostra-scangen FILE [angle] [seed] [rows] [--stream]
#include "ostra/RawScanFile.h"
#include "ostra/ScanGenerator.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ostra-scangen FILE [angle] [seed] [rows] [--stream]\n");
        return 2;
    }
    ostra::PlateScene scene;
    scene.brightRowsTop = 20;
    if (argc > 2)
        scene.angleDegrees = std::atof(argv[2]);
    if (argc > 3)
        scene.seed = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (argc > 4) {
        // A short scan keeps the plate in proportion.
        const int rows = std::max(1, std::atoi(argv[4]));
        scene.plate.y = scene.plate.y * rows / scene.height;
        scene.plate.height = std::max(1, scene.plate.height * rows / scene.height);
        scene.brightRowsTop = std::min(scene.brightRowsTop, rows / 10);
        scene.height = rows;
    }
    const bool bare = argc > 5 && std::strcmp(argv[5], "--stream") == 0;
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const QByteArray stream = ostra::encodeScanStream(ostra::drawScan(scene));
    const QByteArray file = bare ? stream : ostra::encodeRawScan(stream);
    return out.write(file) == file.size() ? 0 : 1;
}
