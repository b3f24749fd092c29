#include "testsupport/SyntheticPanel.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testsupport {

SyntheticPanel::SyntheticPanel(const PanelSpec &spec) : spec_(spec) {
    const uint32_t w = spec.width, h = spec.height, n = w * h;
    offset_.resize(n);
    gain_.resize(n);
    defects_.assign(n, 0);
    hot_.assign(n, 0);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r2 = cx * cx + cy * cy + 1e-9;
    const uint32_t tfts = std::max(1u, spec.tftCount);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t i = y * w + x;
            offset_[i] = spec.offsetBase + spec.offsetGradientX * x + spec.offsetGradientY * y;
            const double vig = 1.0 - spec.vignetting * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2;
            const uint32_t block = x * tfts / w + (spec.halfPanels && y >= h / 2 ? 1 : 0);
            gain_[i] = vig * (1.0 + spec.levelStep * block);
        }
    auto mark = [&](uint32_t x, uint32_t y, std::vector<uint8_t> &map) {
        if (x < w && y < h) map[y * w + x] = 1;
    };
    for (const auto &p : spec.dead) mark(p.x, p.y, defects_);
    for (const auto &p : spec.hot) {
        mark(p.x, p.y, defects_);
        mark(p.x, p.y, hot_);
    }
    for (uint32_t r : spec.badRows)
        for (uint32_t x = 0; x < w; ++x) mark(x, r, defects_);
    for (uint32_t c : spec.badColumns)
        for (uint32_t y = 0; y < h; ++y) mark(c, y, defects_);
    for (const auto &c : spec.clusters)
        for (uint32_t y = c.y; y < c.y + c.size; ++y)
            for (uint32_t x = c.x; x < c.x + c.size; ++x) mark(x, y, defects_);
    // Normalise the gain to a mean of 1 over the good pixels.
    double sum = 0;
    uint32_t good = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!defects_[i]) sum += gain_[i], ++good;
    if (good)
        for (double &g : gain_) g *= good / sum;
    for (uint32_t i = 0; i < n; ++i)
        if (defects_[i] && !hot_[i]) gain_[i] = 0;
}

std::vector<uint16_t> SyntheticPanel::Light(double dose, uint32_t frame) const {
    const uint32_t n = PixelCount();
    std::mt19937 rng(spec_.seed * 1000003u + frame * 7919u + static_cast<uint32_t>(dose));
    std::normal_distribution<double> noise(0, spec_.noise);
    const double max = MaxValue();
    std::vector<uint16_t> out(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double v = hot_[i] ? max : offset_[i] + dose * gain_[i] + noise(rng);
        out[i] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, static_cast<long>(max)));
    }
    return out;
}

}  // namespace testsupport
