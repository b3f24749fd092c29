// What the exposure-control tool reads from the core: a scan record, then an event-2017 cell
// block with its angle, applied to a grid of a product the input chooses, turned by the kit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "exposuretool/FoundList.h"
#include "exposuretool/TreviCells.h"
#include "quenby/Rotation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < sizeof(fpd::ScanRecord) + 8) return 0;
    fpd::ScanRecord record;
    std::memcpy(&record, data, sizeof record);
    exposuretool::FoundList found;
    found.OnScanRecord(&record, 1);
    data += sizeof record;
    size -= sizeof record;

    static const int kProducts[] = {11, 152, 1, 32, 45, 9999};
    static exposuretool::QuenbyKit kit(&quenby::Rotate, &quenby::Recover);
    exposuretool::TreviCells cells(&kit);
    exposuretool::GeometryInput in;
    in.product = kProducts[data[0] % 6];
    in.width = 1 + (data[1] << 4), in.height = 1 + (data[2] << 4), in.pitch = 1;
    in.gate = data[3] << 3, in.cell = data[4] << 4, in.top = data[5] << 2, in.bottom = data[5] << 1;
    in.gridShown = true;
    cells.SetupGeometry(in);
    const int angle = (data[6] % 5) * 90 - (data[7] & 1) * 360;
    cells.ApplyReceivedCells(data + 8, int(size - 8), angle);
    cells.MoveBack(data[7] % 3);
    cells.MoveForward(data[6] % 3);
    cells.SelectRegion(data[5] % 4);
    return 0;
}
