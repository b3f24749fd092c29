#pragma once
// A simulated flat-panel detector with a known truth: per-pixel offset with a gradient,
// per-pixel gain with vignetting and level steps between TFT blocks or panel halves, planted
// dead and hot pixels, bad rows, bad columns and clusters, and seeded noise. Dark and light
// frames of 16- or 14-bit depth, any size and TFT count.
#include <cstdint>
#include <vector>

namespace testsupport {

struct PanelSpec {
    uint32_t width = 64;
    uint32_t height = 48;
    int bitDepth = 16;          // 16 or 14
    uint32_t tftCount = 1;      // column blocks with their own gain level
    bool halfPanels = false;    // upper and lower half with their own gain level
    double offsetBase = 800;
    double offsetGradientX = 2;  // per column
    double offsetGradientY = 1;  // per row
    double vignetting = 0.3;     // gain loss at the corners
    double levelStep = 0.04;     // relative gain step per TFT block or half
    double noise = 3;            // standard deviation of the frame noise
    uint32_t seed = 1;
    struct Point {
        uint32_t x, y;
    };
    std::vector<Point> dead;     // no response to light
    std::vector<Point> hot;      // saturate in every frame
    std::vector<uint32_t> badRows, badColumns;  // no response along the line
    struct Cluster {
        uint32_t x, y, size;     // size x size dead block from (x, y)
    };
    std::vector<Cluster> clusters;
};

class SyntheticPanel {
public:
    explicit SyntheticPanel(const PanelSpec &spec);
    const PanelSpec &Spec() const { return spec_; }
    uint32_t PixelCount() const { return spec_.width * spec_.height; }
    uint16_t MaxValue() const { return spec_.bitDepth == 14 ? 16383 : 65535; }
    // Truth per pixel: offset in counts and relative gain (1 on average over good pixels).
    const std::vector<double> &Offset() const { return offset_; }
    const std::vector<double> &Gain() const { return gain_; }
    // 1 for every planted defect.
    const std::vector<uint8_t> &DefectMap() const { return defects_; }
    // Frame number n of a series; the same (dose, n) gives the same frame.
    std::vector<uint16_t> Dark(uint32_t n) const { return Light(0, n); }
    std::vector<uint16_t> Light(double dose, uint32_t n) const;

private:
    PanelSpec spec_;
    std::vector<double> offset_, gain_;
    std::vector<uint8_t> defects_, hot_;
};

}  // namespace testsupport
