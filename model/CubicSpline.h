#pragma once
// CCubicSpline: a natural cubic spline (second derivative zero at both ends)
// over strictly increasing abscissae, built once and evaluated many times.
// The profile, the GPS import and the layers each own their instances.
//
// Header-only so that the GPS import library can build its track curves
// without linking the profile model, which in turn links the GPS import.
#include <cstddef>
#include <vector>

namespace dlv {

class CCubicSpline {
public:
    // Not built, no points, no arrays.
    CCubicSpline() = default;

    // Releases the three arrays; the spline then evaluates to 0 until rebuilt.
    void Free();
    // Copies the points and solves for the second derivatives. Ignored (the
    // previous state stays) when n <= 2 or either pointer is null; callers
    // test `built`. Equal neighbouring abscissae divide by zero.
    void Build(int n, const double* px, const double* py);
    // The spline's value at t; the end values outside the points (no
    // extrapolation); 0 without a curve.
    double Evaluate(double t) const;
    // Bisection: x[lo] <= t < x[hi] with hi = lo + 1 for x[0] <= t < x[n-1].
    static void Locate(int n, const double* px, double t, int* lo, int* hi);

    bool built = false;
    int count = 0;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> y2;
};

inline void CCubicSpline::Free() {
    y2 = {};
    x = {};
    y = {};
}

inline void CCubicSpline::Build(int n, const double* px, const double* py) {
    if (n <= 2 || !px || !py)
        return;
    if (n != count || x.size() != std::size_t(n) || y.size() != std::size_t(n) || y2.size() != std::size_t(n)) {
        Free();
        x.resize(n);
        y.resize(n);
        y2.resize(n);
        count = n;
    }
    for (int i = 0; i < n; ++i) {
        x[i] = px[i];
        y[i] = py[i];
        y2[i] = 0.0;
    }
    // Tridiagonal system: a is the super-diagonal, b the sub-diagonal, u the
    // right-hand side; one forward sweep, then back substitution.
    std::vector<double> a(n, 0.0), b(n, 0.0), u(n, 0.0);
    for (int j = 1; j <= n - 2; ++j) {
        const double h0 = x[j] - x[j - 1];
        const double h1 = x[j + 1] - x[j];
        const double s0 = (y[j] - y[j - 1]) / h0;
        const double s1 = (y[j + 1] - y[j]) / h1;
        a[j] = h1 / (h0 + h1);
        b[j] = 1.0 - a[j];
        u[j] = 6.0 * (s1 - s0) / (h0 + h1);
    }
    for (int j = 1; j <= n - 2; ++j) {
        const double p = 1.0 / (a[j - 1] * b[j] + 2.0);
        a[j] = -a[j] * p;
        u[j] = (u[j] - b[j] * u[j - 1]) * p;
    }
    y2[n - 1] = 0.0;
    for (int j = n - 2; j >= 0; --j)
        y2[j] = a[j] * y2[j + 1] + u[j];
    built = true;
}

inline void CCubicSpline::Locate(int n, const double* px, double t, int* lo, int* hi) {
    int l = 0, h = n - 1;
    while (h - l > 1) {
        const int mid = (l + h) / 2;
        if (t < px[mid])
            h = mid;
        else
            l = mid;
    }
    *lo = l;
    *hi = h;
}

inline double CCubicSpline::Evaluate(double t) const {
    const int n = count;
    if (n < 3 || y2.size() < std::size_t(n) || x.size() < std::size_t(n) || y.size() < std::size_t(n))
        return 0.0;
    if (t < x[0])
        return y[0];
    if (t >= x[n - 1])
        return y[n - 1];
    int lo = 0, hi = 0;
    Locate(n, x.data(), t, &lo, &hi);
    const double h = x[hi] - x[lo];
    const double A = (x[hi] - t) / h;
    const double B = (t - x[lo]) / h;
    return A * y[lo] + B * y[hi] + ((A * A * A - A) * y2[lo] + (B * B * B - B) * y2[hi]) * h * h / 6.0;
}

} // namespace dlv
