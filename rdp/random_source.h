// The render states that draw on a worker's random generator: noise colour or
// alpha dither, a dithered alpha-compare threshold and the combiner's NOISE
// input. Each worker draws its numbers on its own lines, so what comes out of
// them depends on which lines each worker has; a batch that may draw them is
// run with the lines shared equally, so that it draws the same at every run.
#pragma once
#include <cstdint>

// Follows the render state through the command words the intake dispatches.
class random_source_watch {
public:
    // After command `words` (its first two words): whether the state it leaves draws on the random source.
    bool after(const uint32_t* words);
    void reset() { modes_draw = combiner_draws = false; }

private:
    bool modes_draw = false, combiner_draws = false;
};
