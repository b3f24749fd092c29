// Turning the exposure-control cell mask between the detector's orientation and the one the
// user sees. The mask is one byte per cell, row by row; its shape follows from the product.
#pragma once
#include <cstdint>

namespace quenby {

// Cells of the work area; every mask buffer of the callers has this size.
constexpr int kMaxCells = 2046;
// The SDK code for an invalid parameter value.
constexpr int kInvalidParam = 20;

// Rows R and columns N of a product's mask for a cell width; false for an unknown product or a
// shape that cannot be held (cell width or gate size not positive, more than kMaxCells cells).
bool MaskShape(int productNumber, int cellWidth, int &rows, int &columns);

// Rotates the mask clockwise by the angle (90, 180, 270; larger angles modulo 360).
// 0 when done or when nothing had to be done, kInvalidParam when refused (mask untouched).
int Rotate(int productNumber, int angle, uint8_t *mask, int cellWidth);
// Undoes Rotate with the same angle.
int Recover(int productNumber, int angle, uint8_t *mask, int cellWidth);

}  // namespace quenby
