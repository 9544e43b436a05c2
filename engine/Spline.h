#pragma once

// The Catmull-Rom spline through y1 and y2 at t from 0 to 1, with y0 and y3 beside them: for
// floats, and for lanes of them with the same operations in each, so that every path that
// resamples computes each output alike.

// Lanes passed by value never cross a call: the spline is always inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename Sample>
__attribute__((always_inline)) inline Sample spline(Sample y0, Sample y1, Sample y2, Sample y3,
                                                    Sample t) noexcept
{
    return ((((1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0)) * t +
             ((2.0f * y2 + y0) - (2.5f * y1 + 0.5f * y3))) *
                t +
            (0.5f * y2 - 0.5f * y0)) *
               t +
           y1;
}
