#pragma once
// The frames of a defect run on disk: raw light and dark files (full or cropped layout) or one
// "defect frames" container per frame; a plain 16-bit frame writer; and the neutral fill of the
// cut-off top corners of a chamfered sensor.
#include <cstdint>
#include <string>

#include "fpd/SdkPort.h"

namespace morvane {

// Where the frames lie and which sub-image to take.
struct DefectFrameSource {
    fpd::WString prefix;  // the frame folder, ending in a separator
    bool rawMode = false;  // raw files (true) or ".dff" containers
    bool newSizeDump = false;  // write cropped raw frames out again at full size under "newsize"
    int tftCount = 1, tftIndex = 0;
    uint32_t tftMask = 0;
};

// Raw frame margins missing from a cropped raw file.
struct RawMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// File names of frame n (1-based).
std::string DefectLightRawPath(const fpd::WString &prefix, int n);
std::string DefectDarkRawPath(const fpd::WString &prefix, int n);
std::string DefectNewSizePath(const fpd::WString &prefix, bool light, int n);
std::string DefectContainerPath(const fpd::WString &prefix, int n);

// Fills each destination given with the width x height pixels of frame n. 0; 1 for a raw file
// that is missing, of an unexpected size or short; -180 for a container that does not load or
// is not a two-block "defect frames" file of this size and TFT mask.
int LoadDefectFrame(uint16_t *light, uint16_t *dark, int width, int height, const RawMargins &margins,
                    const DefectFrameSource &source, int n);

// Writes count pixels to path (created or truncated). False for no pixels or a failed write.
bool WriteRawFrame(const uint16_t *pixels, std::size_t count, const fpd::WString &path);

// Sets the first and last L - i pixels of rows i = 0..L-1 to the median of the row medians of the
// replace area (columns left..right, rows top..bottom; even counts round the mean up). Nothing
// happens for L <= 0 or an empty area.
void FillChamferCorners(int width, int chamfer, int left, int top, int right, int bottom, uint16_t *image);

}  // namespace morvane
