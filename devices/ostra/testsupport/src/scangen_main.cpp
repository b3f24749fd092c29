// Writes a raw scan file of a synthetic plate: ostra-scangen FILE [angle] [seed]
#include "ostra/RawScanFile.h"
#include "ostra/ScanGenerator.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ostra-scangen FILE [angle] [seed]\n");
        return 2;
    }
    ostra::PlateScene scene;
    scene.brightRowsTop = 20;
    if (argc > 2)
        scene.angleDegrees = std::atof(argv[2]);
    if (argc > 3)
        scene.seed = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const QByteArray file = ostra::encodeRawScan(ostra::encodeScanStream(ostra::drawScan(scene)));
    return out.write(file) == file.size() ? 0 : 1;
}
