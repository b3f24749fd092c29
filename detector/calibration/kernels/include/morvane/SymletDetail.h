#pragma once
// One-level Symlet decompositions reduced to one detail band and transformed back, with
// half-sample mirrored ends; double precision.
#include <cstddef>
#include <vector>

namespace morvane {

// Scratch of the decompositions, sized once for the largest input.
struct SymletScratch {
    std::vector<double> ext, coefficients, low, band, columns;
};

// The detail band of a line of n samples (sym20: analysis high-pass, down-sampling by 2,
// then zero-inserted up-sampling and the synthesis high-pass), n samples aligned with the
// line into out.
void Sym20LineDetail(const double *line, int n, double *out, SymletScratch &scratch);

// The band smooth along the rows and detailed along the columns of a rows x cols array
// (sym5), transformed back: the central rows x cols samples into out (row-major).
void Sym5HorizontalDetail(const double *image, int rows, int cols, double *out, SymletScratch &scratch);

// Sizes the scratch for lines of up to n samples and arrays of up to rows x cols.
void ReserveSymletScratch(SymletScratch &scratch, int n, int rows, int cols);

}  // namespace morvane
