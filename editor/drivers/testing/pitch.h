// Measuring a render's pitch, for the drivers' tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace drivers {

// The frequency of the strongest Goertzel response between lo and hi Hz, in steps of 0.05 %.
inline double goertzel_peak(const std::vector<double>& s, size_t from, size_t n, int rate,
                            double lo, double hi)
{
    double best_f = 0, best_p = -1;
    for (double f = lo; f <= hi; f *= 1.0005) {
        const double w = 2 * M_PI * f / rate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t i = from; i < from + n && i < s.size(); ++i) {
            const double s0 = s[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double p = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (p > best_p) {
            best_p = p;
            best_f = f;
        }
    }
    return best_f;
}

}  // namespace drivers
