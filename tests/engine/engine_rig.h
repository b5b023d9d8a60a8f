// Drives the display engine frame by frame with fakes: a scene that keeps
// the requests, the fixed-size text writer, a picture loader that records
// what it was asked for, a clock moved by hand and a scripted random.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/display_engine.h"
#include "tools/mirupon-sim/fixed_text_writer.h"

namespace mirupon::engine::testing {

class RecordingScene final : public render::Scene {
 public:
  void clear(std::uint32_t argb) override { clears.push_back(argb); }
  void queue(const render::DrawRequest& request) override { requests.push_back(request); }
  std::vector<std::uint32_t> clears;
  std::vector<render::DrawRequest> requests;
};

class FakeClock final : public render::Clock {
 public:
  std::uint32_t now() override { return time; }
  std::uint32_t time = 0;
};

// Hands out the scripted numbers first, then draws from a seeded generator.
class ScriptedRandom final : public Random {
 public:
  int below(int n) override {
    ranges.push_back(n);
    if (!script.empty()) {
      const int value = script.front();
      script.pop_front();
      return value;
    }
    return fallback.below(n);
  }
  int peek_below(int n) const override { return script.empty() ? fallback.peek_below(n) : script.front(); }
  std::deque<int> script;
  std::vector<int> ranges;
  SeededRandom fallback{12345};
};

class FakePictures final : public render::PictureLoader {
 public:
  void begin(const std::string& path) override {
    begun.push_back(path);
    pending = true;
  }
  void prefetch(const std::string& path) override { prefetched.push_back(path); }
  Status finish(render::Texture& texture) override {
    if (!pending) return {};
    pending = false;
    if (fail) return Error{"bad picture"};
    texture.set_size(2, 2);
    texture.fill(0xFF102030);
    return {};
  }
  std::vector<std::string> begun;
  std::vector<std::string> prefetched;
  bool pending = false;
  bool fail = false;
};

inline EngineSettings plain_settings(int width, int height, std::vector<std::string> lines) {
  EngineSettings settings;
  settings.ScreenWidth = width;
  settings.ScreenHeight = height;
  settings.MessageLines = std::move(lines);
  settings.ShowMethods = {true, true, true, true, true, true, false};
  settings.MoveSpeed = 3;
  settings.TextColor = 0xFF3AE748;
  settings.TextR = 58;
  settings.TextG = 231;
  settings.TextB = 72;
  return settings;
}

// A line of n full-width letters.
inline std::string letters(int n, const std::string& letter = "あ") {
  std::string text;
  for (int i = 0; i < n; ++i) text += letter;
  return text;
}

struct Rig {
  Rig(EngineSettings settings, int letter_width, int letter_height, bool italic = false)
      : writer(letter_width, letter_height, italic), hint_writer(letter_width, letter_height, false) {
    DisplayPorts ports;
    ports.scene = &scene;
    ports.text_writer = &writer;
    ports.hint_writer = &hint_writer;
    ports.pictures = &pictures;
    ports.clock = &clock;
    ports.random = &random;
    ports.dispatch_messages = [this] { ++dispatched; };
    ports.display_started = [this](int method) { starts.push_back({frame, method}); };
    engine = std::make_unique<DisplayEngine>(std::move(settings), std::move(ports));
  }

  void start_up() { engine->start_up(); }

  // One frame 25 ms after the last; the requests it queued.
  std::vector<render::DrawRequest> step() {
    ++frame;
    clock.time += 25;
    scene.requests.clear();
    last_status = engine->DrawFrame();
    return scene.requests;
  }

  // The requests of one frame that show the given texture.
  static std::vector<render::DrawRequest> of(const std::vector<render::DrawRequest>& requests,
                                             const render::Texture* texture) {
    std::vector<render::DrawRequest> found;
    for (const auto& r : requests) {
      if (r.texture == texture) found.push_back(r);
    }
    return found;
  }

  struct Start {
    int frame;
    int method;
  };

  RecordingScene scene;
  sim::FixedTextWriter writer;
  sim::FixedTextWriter hint_writer;
  FakePictures pictures;
  FakeClock clock;
  ScriptedRandom random;
  std::unique_ptr<DisplayEngine> engine;
  std::vector<Start> starts;
  int frame = 0;
  int dispatched = 0;
  Status last_status;
};

}  // namespace mirupon::engine::testing
