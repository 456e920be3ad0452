// A round step for a scale: what a chart's axis marks and a histogram's bins are spaced by.
//
// Pure functions: callable from any thread.
#ifndef TRELM_BASE_NICE_STEP_H
#define TRELM_BASE_NICE_STEP_H

namespace trelm::base {

// A step of 1, 2 or 5 times a power of ten, close to span / parts: the spacing of the marks
// on a chart's axis and the width of a histogram's bins. Positive; 1 for a span of 0.
double nice_step(double span, int parts);

} // namespace trelm::base

#endif // TRELM_BASE_NICE_STEP_H
