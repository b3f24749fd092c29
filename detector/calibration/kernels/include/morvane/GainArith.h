#pragma once
// The largest 64 x 64 tile median of an image on four worker threads, one computation per
// object at a time; and the polynomial least-squares fit with its figures.
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>
#include <algorithm>

namespace morvane {

template <class T> class CGainArithBaseT {
public:
    enum : int { kOk = 0, kBusy = -2, kNoMemory = -3, kNoThread = -4 };

    CGainArithBaseT() = default;
    virtual ~CGainArithBaseT() = default;
    CGainArithBaseT(const CGainArithBaseT &) = delete;
    CGainArithBaseT &operator=(const CGainArithBaseT &) = delete;

    // Image size in pixels; the tile counts follow (rounded up).
    void SetSize(int width, int height) {
        width_ = width;
        height_ = height;
        tileRows_ = (height + 63) / 64;
        tileColumns_ = (width + 63) / 64;
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int TileRows() const { return tileRows_; }
    int TileColumns() const { return tileColumns_; }
    T Result() const { return result_; }
    int64_t ElapsedMs() const { return elapsedMs_; }
    // Tile rows of worker k in the last computation.
    int WorkerRows(int k) const { return workerRows_[k]; }

    // 0 with the result and the time set; -2 while another computation holds the object,
    // -3 when memory runs out (also in a worker), -4 when a worker cannot be started.
    int MaxTileMedian(const T *image) {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return kBusy;
        if (!image || tileRows_ <= 0 || tileColumns_ <= 0 || width_ <= 0 || height_ <= 0) return kNoMemory;
        const auto start = std::chrono::steady_clock::now();
        std::vector<T> medians;
        try {
            medians.resize(std::size_t(tileRows_) * std::size_t(tileColumns_));
        } catch (const std::bad_alloc &) {
            return kNoMemory;
        }
        const int q = tileRows_ / 4;
        bool failed[4] = {false, false, false, false};
        std::vector<std::thread> workers;
        int code = kOk;
        for (int k = 0; k < 4; ++k) {
            workerFirst_[k] = k * q;
            workerRows_[k] = k == 3 ? q + tileRows_ % 4 : q;
            try {
                workers.emplace_back([this, k, image, &medians, &failed] { failed[k] = !RunWorker(k, image, medians.data()); });
            } catch (const std::exception &) {
                code = kNoThread;
                break;
            }
        }
        OnWorkersStarted();
        for (auto &w : workers) w.join();
        if (code != kOk) return code;
        for (bool f : failed)
            if (f) return kNoMemory;
        result_ = *std::max_element(medians.begin(), medians.end());
        elapsedMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        return kOk;
    }

protected:
    // Called on the computing thread while the workers run and the object is held.
    virtual void OnWorkersStarted() {}

private:
    bool RunWorker(int k, const T *image, T *medians) const {
        std::vector<T> scratch;
        try {
            scratch.resize(4096);
        } catch (const std::bad_alloc &) {
            return false;
        }
        for (int i = workerFirst_[k]; i < workerFirst_[k] + workerRows_[k]; ++i) {
            // Tiles of the last row and column move inward; an image smaller than a tile clips it.
            int top = 64 * i, left0 = 0;
            if (i == tileRows_ - 1 && height_ % 64) top = std::max(0, height_ - 64);
            const int bottom = std::min(top + 63, height_ - 1);
            for (int j = 0; j < tileColumns_; ++j) {
                left0 = 64 * j;
                if (j == tileColumns_ - 1 && width_ % 64) left0 = std::max(0, width_ - 64);
                const int right = std::min(left0 + 63, width_ - 1);
                std::size_t n = 0;
                for (int y = top; y <= bottom; ++y)
                    for (int x = left0; x <= right; ++x) scratch[n++] = image[std::ptrdiff_t(y) * width_ + x];
                std::nth_element(scratch.begin(), scratch.begin() + std::ptrdiff_t(n / 2), scratch.begin() + std::ptrdiff_t(n));
                medians[std::size_t(i) * std::size_t(tileColumns_) + std::size_t(j)] = scratch[n / 2];
            }
        }
        return true;
    }

    int width_ = 1126, height_ = 34;
    int tileRows_ = 1, tileColumns_ = 18;
    int workerFirst_[4] = {}, workerRows_[4] = {};
    T result_ = 0;
    int64_t elapsedMs_ = 0;
    std::mutex mutex_;
};

using CGainArith = CGainArithBaseT<uint32_t>;

// A fit's coefficients (constant term first) and figures: regression sum Σ (f(x) - mean y)²,
// residual sum Σ (f(x) - y)² and the root mean square error √(residual / n).
struct PolynomialFit {
    std::vector<double> coefficients;
    double regressionSum = 0;
    double residualSum = 0;
    double rmse = 0;
};

// Least-squares fit of degree over the first n points; false (result untouched) when n is 0,
// the degree negative or the points do not determine the polynomial (too few distinct x).
bool SolvePolynomialFit(PolynomialFit &result, const double *x, const double *y, int n, int degree);
// The same over the shorter of the two sequences.
bool FitPolynomial(PolynomialFit &result, const std::vector<double> &x, const std::vector<double> &y, int degree);
double EvaluatePolynomial(const PolynomialFit &fit, double x);
// The mean; not a number for n = 0.
double MeanOfValues(const double *values, int n);

}  // namespace morvane
