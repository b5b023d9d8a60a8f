/*
 * Finds the voice file: dladdr on a function of this binary gives the path of the library or tool
 * that holds it, and a readable voice file in that folder is taken before the fixed system path.
 */
#include "speech/voice_file.h"

#include <dlfcn.h>
#include <unistd.h>

namespace mirupon::speech {
namespace {

constexpr const char* voice_name = "nitech_jp_atr503_m001.htsvoice";
constexpr const char* system_voice = "/usr/share/hts-voice/nitech-jp-atr503-m001/nitech_jp_atr503_m001.htsvoice";

// Does nothing; only its address is used, to ask dladdr which file holds this code.
void anchor() {}

}  // namespace

std::string find_voice_file() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&anchor), &info) != 0 && info.dli_fname != nullptr) {
    std::string beside = info.dli_fname;
    const std::size_t slash = beside.rfind('/');
    beside = (slash == std::string::npos ? std::string() : beside.substr(0, slash + 1)) + voice_name;
    if (access(beside.c_str(), R_OK) == 0) return beside;
  }
  return system_voice;
}

}  // namespace mirupon::speech
