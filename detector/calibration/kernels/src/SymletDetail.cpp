/*
 * Extracts the detail that one level of a symlet wavelet transform splits off from a line or an
 * image. Decompose filters and halves the samples into coefficients, and Reconstruct brings one
 * band back to full length. The 40-tap bank serves single lines; the 10-tap bank serves images,
 * rows and columns in turn. Both detail functions work in buffers that ReserveSymletScratch must
 * have sized beforehand.
 */
#include "morvane/SymletDetail.h"

#include <algorithm>

namespace morvane {
namespace {

// Analysis low-pass filters; the others follow: synthesis low-pass = the reverse, analysis
// high-pass[j] = (-1)^(j+1) synthesis low-pass[j], synthesis high-pass = its reverse.
constexpr double kSym5[10] = {
    0.027333068345077982, 0.029519490925774643, -0.039134249302383094, 0.1993975339773936,
    0.72340769040242059,  0.63397896345821192,  0.016602105764522319,  -0.17532808990845047,
    -0.021101834024758855, 0.019538882735286728,
};
constexpr double kSym20[40] = {
    3.695537474835221e-07,  -1.9015675890554106e-07, -7.919361411976999e-06, 3.0256660627369661e-06,
    7.992967835772481e-05,  -1.928412300645204e-05,  -0.00049473109156726548, 7.2159911880740349e-05,
    0.0020889947081901982,  -0.0003052628317957281,  -0.0066065857990888609, 0.0014230873594621453,
    0.017004049023390339,   -0.0033138573836233591,  -0.031629437144957966,  0.0081232283560096815,
    0.025579349509413946,   -0.078994344928398158,   -0.029819368880333728,  0.40583144434845059,
    0.75116272842273002,    0.47199147510148703,     -0.051088342921067398,  -0.16057829841525254,
    0.036250951653933078,   0.088919668028199561,    -0.0068437019650692274, -0.035373336756604236,
    0.0019385970672402002,  0.012157040948785737,    -0.0006111263857992088, -0.0034716478028440734,
    0.00012544091723067259, 0.00074761085978205719,  -2.6615550335516086e-05, -0.00011739133516291466,
    4.5254222091516362e-06, 1.22872527779612e-05,    -3.2567026420174407e-07, -6.3291290447763946e-07,
};

struct Bank {
    int taps;
    double decLo[40], decHi[40], recLo[40], recHi[40];
    // The order matters: decHi is built from recLo, and recHi from decHi. Only the first n entries
    // are set, so a 10-tap bank leaves 30 of each array undefined and loops must stop at taps.
    Bank(const double *lo, int n) : taps(n) {
        for (int j = 0; j < n; ++j) {
            decLo[j] = lo[j];
            recLo[j] = lo[n - 1 - j];
        }
        for (int j = 0; j < n; ++j) decHi[j] = (j % 2 ? 1.0 : -1.0) * recLo[j];
        for (int j = 0; j < n; ++j) recHi[j] = decHi[n - 1 - j];
    }
};

const Bank &Sym5() {
    static const Bank bank(kSym5, 10);
    return bank;
}
const Bank &Sym20() {
    static const Bank bank(kSym20, 40);
    return bank;
}

// Half-sample mirror: -1 takes 0, n takes n - 1.
int Half(int i, int n) {
    while (i < 0 || i >= n) i = i < 0 ? -i - 1 : 2 * n - 1 - i;
    return i;
}

// c[k] = sum_j f[j] x[2k + 1 - j] over the mirrored input, for k < (n + taps - 1) / 2; x read
// with stride.
int Decompose(const double *x, std::ptrdiff_t stride, int n, const double *f, int taps, double *c,
              std::ptrdiff_t cStride) {
    const int count = (n + taps - 1) / 2;
    for (int k = 0; k < count; ++k) {
        double s = 0;
        // The index starts at 2 - taps and can pass n - 1, hence the mirror. A line shorter than
        // the filter may reflect more than once: with n = 4, -6 becomes 5 and then 2.
        for (int j = 0; j < taps; ++j) s += f[j] * x[Half(2 * k + 1 - j, n) * stride];
        c[k * cStride] = s;
    }
    return count;
}

// y[i] = sum_q c[q] f[s + i - 2q], the central n samples of the zero-inserted up-sampling
// convolved with f.
void Reconstruct(const double *c, std::ptrdiff_t cStride, int count, const double *f, int taps, int n, double *y,
                 std::ptrdiff_t yStride) {
    // With n = 64 and 10 taps, count is 36 and s = (72 + 9 - 64) / 2 = 8.
    const int s = (2 * count + taps - 1 - n) / 2;
    for (int i = 0; i < n; ++i) {
        const int t = s + i;
        double sum = 0;
        // Starts at the first q whose tap index fits: t = 17 with 10 taps gives q = 4 and j = 9,
        // and the last useful q is 8 with j = 1.
        for (int q = std::max(0, (t - taps + 2) / 2); q < count && 2 * q <= t; ++q) {
            const int j = t - 2 * q;
            if (j < taps) sum += c[q * cStride] * f[j];
        }
        y[i * yStride] = sum;
    }
}

}  // namespace

// The 39 and 9 are the filter lengths less one, so the sizes cover count, na and nd below; a
// change of filter length must be carried over here.
void ReserveSymletScratch(SymletScratch &s, int n, int rows, int cols) {
    s.coefficients.resize(std::size_t((n + 39) / 2 + 1));
    const std::size_t na = std::size_t((cols + 9) / 2), nd = std::size_t((rows + 9) / 2);
    s.low.resize(std::size_t(rows) * na);
    s.band.resize(nd * na);
    s.columns.resize(std::size_t(rows) * na);
}

void Sym20LineDetail(const double *line, int n, double *out, SymletScratch &scratch) {
    const Bank &b = Sym20();
    double *c = scratch.coefficients.data();
    // The coefficients are complete before out is written, so out may be the same buffer as line.
    const int count = Decompose(line, 1, n, b.decHi, b.taps, c, 1);
    Reconstruct(c, 1, count, b.recHi, b.taps, n, out, 1);
}

void Sym5HorizontalDetail(const double *image, int rows, int cols, double *out, SymletScratch &scratch) {
    const Bank &b = Sym5();
    const int na = (cols + b.taps - 1) / 2, nd = (rows + b.taps - 1) / 2;
    double *low = scratch.low.data(), *band = scratch.band.data(), *columns = scratch.columns.data();
    for (int y = 0; y < rows; ++y) Decompose(image + std::ptrdiff_t(y) * cols, 1, cols, b.decLo, b.taps, low + std::ptrdiff_t(y) * na, 1);
    // Starting at low + k with stride na walks down one column. High-pass down the columns after
    // low-pass along the rows keeps what changes from row to row.
    for (int k = 0; k < na; ++k) Decompose(low + k, na, rows, b.decHi, b.taps, band + k, na);
    for (int k = 0; k < na; ++k) Reconstruct(band + k, na, nd, b.recHi, b.taps, rows, columns + k, na);
    for (int y = 0; y < rows; ++y)
        Reconstruct(columns + std::ptrdiff_t(y) * na, 1, na, b.recLo, b.taps, cols, out + std::ptrdiff_t(y) * cols, 1);
}

}  // namespace morvane
