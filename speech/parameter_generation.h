// Speech parameters from hts_engine's state sequence, made by hts_engine's
// own generation a few dimensions of a stream at a time. Generating a whole
// stream at once holds its means and inverse variances for every frame and
// every dimension of every window (for the spectrum, 105 numbers a frame)
// beside the result; a few dimensions at a time hold a few of each, and the
// result is the same to the bit, since every dimension is solved on its own.
#pragma once

#include <HTS_engine.h>

#include <cstddef>
#include <vector>

namespace mirupon::speech {

// One stream's parameters, frame by frame.
struct StreamParameters {
  std::size_t vector_length = 0;
  // The frames that have parameters (the voiced ones of a stream with
  // voiced and unvoiced frames), vector_length values each.
  std::vector<double> values;
  // Per frame of the utterance, whether it is voiced; empty for a stream
  // whose every frame has parameters.
  std::vector<HTS_Boolean> voiced;

  double* frame(std::size_t index) { return values.data() + index * vector_length; }
  std::size_t frames() const { return vector_length == 0 ? 0 : values.size() / vector_length; }
};

// What HTS_Engine_generate_parameter_sequence would leave in the engine's
// parameter streams, for the state sequence the engine holds now; false
// where hts_engine fails. The engine's own parameter streams stay empty.
bool generate_parameters(HTS_Engine& hts, std::vector<StreamParameters>& streams);

}  // namespace mirupon::speech
