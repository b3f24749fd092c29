/*
 * Fits a polynomial to points by least squares: a matrix of the powers of x goes through Eigen's
 * QR solver, and the coefficients are then evaluated at the same points to get the error sums.
 */
#include <Eigen/Dense>
#include <cmath>
#include <limits>

#include "morvane/GainArith.h"

namespace morvane {

bool SolvePolynomialFit(PolynomialFit &result, const double *x, const double *y, int n, int degree) {
    if (!x || !y || n <= 0 || degree < 0) return false;
    const int terms = degree + 1;
    Eigen::MatrixXd v(n, terms);
    Eigen::VectorXd rhs(n);
    for (int i = 0; i < n; ++i) {
        double power = 1;
        for (int k = 0; k < terms; ++k, power *= x[i]) v(i, k) = power;
        rhs(i) = y[i];
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(v);
    // Too few distinct x values for the degree end here, with result untouched: two points and
    // degree 2 give rank 2 at most against 3 terms.
    if (qr.rank() < terms) return false;
    const Eigen::VectorXd c = qr.solve(rhs);
    if (!c.allFinite()) return false;
    // Stored lowest power first, and before the loop below, which evaluates them.
    result.coefficients.assign(c.data(), c.data() + terms);
    const double mean = MeanOfValues(y, n);
    for (int i = 0; i < n; ++i) {
        const double f = EvaluatePolynomial(result, x[i]);
        result.regressionSum += (f - mean) * (f - mean);
        result.residualSum += (f - y[i]) * (f - y[i]);
    }
    result.rmse = std::sqrt(result.residualSum / n);
    return true;
}

bool FitPolynomial(PolynomialFit &result, const std::vector<double> &x, const std::vector<double> &y, int degree) {
    // Surplus values of the longer vector are ignored.
    const std::size_t n = std::min(x.size(), y.size());
    return SolvePolynomialFit(result, x.data(), y.data(), int(n), degree);
}

// Coefficients {1, 2, 3} at x = 2 give 1 + 4 + 12 = 17.
double EvaluatePolynomial(const PolynomialFit &fit, double x) {
    double sum = 0, power = 1;
    for (double c : fit.coefficients) {
        sum += c * power;
        power *= x;
    }
    return sum;
}

double MeanOfValues(const double *values, int n) {
    if (n <= 0 || !values) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += values[i];
    return sum / n;
}

}  // namespace morvane
