// Writes a raw scan file of the simulated scanner's plate (or, with --stream, the bare scan
// stream): ostra-scangen FILE [angle] [seed] [rows] [--stream]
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
    // The scanner's plate in a field of 1200 rows (or of rows rows), under 20 bright rows.
    int rows = 1200;
    if (argc > 4)
        rows = std::max(1, std::atoi(argv[4]));
    ostra::PlateScene scene = ostra::scannerScene(rows);
    scene.brightRowsTop = std::min(20, rows / 10);
    if (argc > 2)
        scene.angleDegrees = std::atof(argv[2]);
    if (argc > 3)
        scene.seed = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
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
