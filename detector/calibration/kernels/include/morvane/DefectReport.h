#pragma once
// Text reports of a new defect template, next to it: "<base>.txt" (neighbourhood classes and
// line statistics) and, with detail on, "<base>.xy" (every point, row and column) and
// "<base>.add" (what is new against the previous template).
#include <cstdint>
#include <string>

namespace morvane {

struct DefectReportInput {
    int32_t topMargin = 0, leftMargin = 0, rightMargin = 0, bottomMargin = 0;  // left out of the point statistics
    int32_t width = 0, height = 0;
    const uint8_t *map = nullptr;                // width x height, nonzero = defect; required
    const uint8_t *rowFlags = nullptr;           // height bytes or none
    const uint8_t *columnFlags = nullptr;        // width bytes or none; the upper half when bottom flags exist
    const uint8_t *bottomColumnFlags = nullptr;  // width bytes or none: flags of the lower half
    const uint8_t *previousMap = nullptr;
    const uint8_t *previousRowFlags = nullptr, *previousColumnFlags = nullptr, *previousBottomColumnFlags = nullptr;
    bool detail = false;
    std::string basePath;  // the template path without its extension; never cut
};

// False (no file written) without a map or a positive size, or when a file cannot be created.
bool WriteDefectReport(const DefectReportInput &in);

}  // namespace morvane
