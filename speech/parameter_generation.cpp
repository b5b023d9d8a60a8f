#include "speech/parameter_generation.h"

#include <algorithm>

// hts_engine 1.10 exports its parameter generation but declares it only in
// a private header; HTS_Engine_generate_parameter_sequence is exactly this
// call over the engine's whole state sequence and its conditions.
extern "C" void HTS_PStreamSet_initialize(HTS_PStreamSet* pss);
extern "C" HTS_Boolean HTS_PStreamSet_create(HTS_PStreamSet* pss, HTS_SStreamSet* sss, double* msd_threshold,
                                             double* gv_weight);
extern "C" void HTS_PStreamSet_clear(HTS_PStreamSet* pss);

namespace mirupon::speech {
namespace {

// Dimensions generated together: a few keep the working memory small, and
// each generation's set-up (hts_engine allocates every frame's rows one by
// one) costs less than one for every dimension would.
constexpr std::size_t kDimensionsAtOnce = 5;

// A parameter stream set of one stream, cleared when it goes.
class OneStream {
 public:
  OneStream() { HTS_PStreamSet_initialize(&set_); }
  ~OneStream() { HTS_PStreamSet_clear(&set_); }
  OneStream(const OneStream&) = delete;
  OneStream& operator=(const OneStream&) = delete;
  HTS_PStreamSet* set() { return &set_; }
  const HTS_PStream& stream() const { return set_.pstream[0]; }

 private:
  HTS_PStreamSet set_;
};

}  // namespace

bool generate_parameters(HTS_Engine& hts, std::vector<StreamParameters>& streams) {
  HTS_SStreamSet& states = hts.sss;
  streams.assign(states.nstream, StreamParameters{});
  for (std::size_t i = 0; i < states.nstream; ++i) {
    const HTS_SStream& whole = states.sstream[i];
    StreamParameters& out = streams[i];
    out.vector_length = whole.vector_length;
    const std::size_t windows = whole.win_size;
    const std::size_t block = std::min(kDimensionsAtOnce, whole.vector_length);
    // The state stream of a few dimensions alone: the same durations,
    // voicing, windows and variance switches, and of the means, variances
    // and variance targets only those dimensions', for every window.
    std::vector<double> means(states.total_state * windows * block), variances(means.size());
    std::vector<double*> mean_rows(states.total_state), variance_rows(states.total_state);
    for (std::size_t s = 0; s < states.total_state; ++s) {
      mean_rows[s] = means.data() + s * windows * block;
      variance_rows[s] = variances.data() + s * windows * block;
    }
    std::vector<double> gv_means(block), gv_variances(block);
    HTS_SStream part = whole;
    part.mean = mean_rows.data();
    part.vari = variance_rows.data();
    part.gv_mean = whole.gv_mean ? gv_means.data() : nullptr;
    part.gv_vari = whole.gv_vari ? gv_variances.data() : nullptr;
    HTS_SStreamSet set = states;
    set.sstream = &part;
    set.nstream = 1;
    for (std::size_t first = 0; first < whole.vector_length; first += block) {
      const std::size_t count = std::min(block, whole.vector_length - first);
      part.vector_length = count;
      for (std::size_t s = 0; s < states.total_state; ++s) {
        for (std::size_t k = 0; k < windows; ++k) {
          for (std::size_t d = 0; d < count; ++d) {
            mean_rows[s][k * count + d] = whole.mean[s][k * whole.vector_length + first + d];
            variance_rows[s][k * count + d] = whole.vari[s][k * whole.vector_length + first + d];
          }
        }
      }
      for (std::size_t d = 0; d < count; ++d) {
        if (whole.gv_mean) gv_means[d] = whole.gv_mean[first + d];
        if (whole.gv_vari) gv_variances[d] = whole.gv_vari[first + d];
      }
      OneStream generated;
      if (!HTS_PStreamSet_create(generated.set(), &set, &hts.condition.msd_threshold[i], &hts.condition.gv_weight[i]))
        return false;
      const HTS_PStream& made = generated.stream();
      if (first == 0) {
        out.values.assign(made.length * out.vector_length, 0.0);
        if (made.msd_flag) out.voiced.assign(made.msd_flag, made.msd_flag + states.total_frame);
      }
      for (std::size_t t = 0; t < made.length; ++t) {
        std::copy(made.par[t], made.par[t] + count, out.values.data() + t * out.vector_length + first);
      }
    }
  }
  return true;
}

}  // namespace mirupon::speech
