// Synthetic Ostra scans for tests, benchmarks and the scanner simulator: a plate drawn into a
// 16-bit scan, written as a raw scan stream, optionally damaged.
#pragma once

#include <opencv2/core.hpp>

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace ostra {

struct PlateScene {
    int width = 1000;          // pixels per row (the stream's rows are 2000 bytes)
    int height = 1200;
    cv::Rect plate{300, 250, 400, 560};
    double angleDegrees = 0;   // plate turned about its centre
    int brightRowsTop = 0;     // bright margin rows at the top of the scan
    int brightRowsBottom = 0;  // and at its bottom
    uint16_t background = 1500;
    uint16_t plateLevel = 30000;
    int noise = 300;           // amplitude of the seeded noise on the plate
    int backgroundNoise = 20;  // and around it
    uint32_t seed = 1;
    cv::Rect secondPlate;      // another plate, not turned, at the plate's level; empty for none
    // Burnt-out areas of the plate's own (direct exposure), read at full scale: rectangles in the
    // plate's frame (from its top-left corner, unturned), turned with the plate.
    std::vector<cv::Rect> burnt;
    int shading = 0;           // the drum's level drifts from -shading at the left to +shading at the right
};

// Draws the scene; the same scene gives the same pixels.
cv::Mat drawScan(const PlateScene &scene);

// What the simulated scanner finds on its drum.
enum class ScannerPicture {
    Plate,  // an exposed plate far above the drum: the clipping finds it at every usable threshold
    Faint,  // an under-exposed plate hardly above the background: found at no threshold
    Empty,  // no plate, the background alone
};

// The plate a scanner takes, as it lies in a scan of rows rows of 1000 pixels: 600 pixels wide
// and 0.7 x rows high from (200, 0.15 x rows), about two fifths of the field.
cv::Rect scannerPlate(int rows);

// The scene of a simulated scan of rows rows: the scanner's plate, or the plate given (its
// size and place in the field), turned by angleDegrees about its centre.
PlateScene scannerScene(int rows, ScannerPicture picture = ScannerPicture::Plate, const cv::Rect &plate = {},
                        double angleDegrees = 0);

struct StreamLayout {
    int headRun = 10;          // 0xAA bytes before each row
    int tailRun = 5;           // 0x55 bytes after each row, then one 0x00
    int extraA5 = 5;           // 0xA5 bytes after the two 0xA5A5A5A5 message words
};

struct StreamDamage {
    std::vector<int> shortRows;    // rows that lose 10 bytes
    std::vector<int> longRows;     // rows that gain 10 bytes
    std::vector<int> missingTail;  // rows whose tail is left out
    int scatteredA5 = 0;           // 0xA5 bytes put into the gaps between rows
    uint32_t seed = 7;
};

// The stream of a scan. Row data never holds a run of five 0x55 bytes and never starts
// with 0xAA (a pixel is nudged by one where it would), so each row comes back whole.
QByteArray encodeScanStream(const cv::Mat &scan, const StreamLayout &layout = {},
                            const StreamDamage &damage = {});

// The scan as the decoder sees it after the nudges of encodeScanStream.
cv::Mat nudgedScan(const cv::Mat &scan);

}  // namespace ostra
