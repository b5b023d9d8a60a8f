// saver-bench: the saver's own frame loop, full screen on a headless X server
// (1920x1080 unless --size says otherwise): how evenly the ticks come, what
// the program and the X server it draws on cost in processor time, how much
// memory it takes at its peak and where that memory goes, and how soon the
// first frame is on the screen. The full-screen saver and the display module
// with the built-in settings, then a message of 100 long lines and a
// 4000x3000 photograph as the background. With --peers, XScreenSaver's
// fontglide, phosphor and noseguy run on the same server for the same time,
// and the saver's figures are printed as ratios to theirs. With --wayland,
// the full-screen saver also runs as a native Wayland window under a
// headless sway of the same size, the compositor's time counted as the
// server's.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/compose_cache.h"
#include "platform/cp932.h"
#include "platform/texture.h"
#include "saver/module_arguments.h"
#include "saver/module_run.h"
#include "saver/saver_run.h"
#include "tests/support/sway.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"
#include "tools/mirupon-sim/picture_files.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace mirupon;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time the calling thread has used, in milliseconds: the
// frame thread's own work, whatever else competes for the processors.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Processor time a process has used so far (user and system), in ms.
double process_cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double rusage_cpu_ms(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Resident memory by what it holds, from /proc/self/smaps, in kB.
std::map<std::string, long> memory_by_kind() {
  std::map<std::string, long> kinds;
  std::ifstream in("/proc/self/smaps");
  std::string line, kind = "other";
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
      // A mapping's first line: its address range, then its file, if any.
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields, path);
      path.erase(0, path.find_first_not_of(' '));
      if (path.empty() || path == "[heap]")
        kind = "heap and anonymous (pixels, voice, tables)";
      else if (path.find("SYSV") != std::string::npos)
        kind = "shared with the X server (window surface)";
      else if (path.find("memfd:") != std::string::npos || path.find("wayland") != std::string::npos)
        kind = "shared with the compositor (buffers)";
      else if (path.find(".so") != std::string::npos || path.find(".dll") != std::string::npos)
        kind = "libraries";
      else if (path.find("fontconfig") != std::string::npos || path.find("/fonts/") != std::string::npos)
        kind = "fonts and their caches";
      else if (path.find("[stack") != std::string::npos)
        kind = "stacks";
      else
        kind = "other files (locales, the program)";
      continue;
    }
    if (line.rfind("Rss:", 0) == 0) kinds[kind] += std::atol(line.c_str() + 4);
  }
  return kinds;
}

long peak_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Figures {
  std::string name;
  enum class Kind { kMirupon, kWayland, kPeer } kind = Kind::kMirupon;
  double program_cpu = 0;  // percent of one core
  double server_cpu = 0;
  double peak_mb = 0;
  double first_frame_ms = -1;
  double median = 0, p99 = 0;
};

// What a measuring child hands back to the parent through a pipe.
Figures read_figures(int fd, const std::string& name) {
  Figures figures;
  figures.name = name;
  FILE* in = fdopen(fd, "r");
  if (!in) return figures;
  if (std::fscanf(in, "%lf %lf %lf %lf %lf %lf", &figures.program_cpu, &figures.server_cpu, &figures.peak_mb,
                  &figures.first_frame_ms, &figures.median, &figures.p99) != 6) {
    figures.program_cpu = -1;
  }
  std::fclose(in);
  return figures;
}

enum class Mode { kFullScreen, kModule };

// Every frame drawn and sent whole, as the saver did before it presented
// only what changed: the figures to compare with.
bool whole_frames = false;

// What a size asks of the saver, where the issue set a goal for it.
struct Goals {
  double peak_mb = 0;         // 0: none at this size
  double first_frame_ms = 0;  // 0: none at this size
};

Goals goals_for(int width, int height, bool wayland) {
  if (wayland) return Goals{64, 300};
  if (width == 1920 && height == 1080) return Goals{28, 70};
  if (width == 3840 && height == 2160) return Goals{48, 0};
  return Goals{};
}

// The environment of a measured saver: NAME=VALUE sets, a bare NAME removes.
void apply_environment(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      unsetenv(entry.c_str());
    } else {
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }
}

// Runs the saver in a child process for `seconds` and prints its figures;
// `server` is the display server whose processor time counts with it.
Figures measure(const char* name, Mode mode, const std::string& data_home, int seconds, pid_t server,
                const Goals& goals, const std::vector<std::string>& environment = {}) {
  std::fflush(stdout);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  const pid_t child = fork();
  if (child != 0) {
    close(pipe_fds[1]);
    Figures figures = read_figures(pipe_fds[0], name);
    waitpid(child, nullptr, 0);
    return figures;
  }
  close(pipe_fds[0]);
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("XSCREENSAVER_WINDOW");
  apply_environment(environment);
  const double server_start = process_cpu_ms(server);
  const auto start = Clock::now();
  std::vector<Clock::time_point> presents;
  presents.reserve(static_cast<std::size_t>(seconds) * 41);
  std::vector<double> frame_cpu;  // the frame thread's processor time at each present
  frame_cpu.reserve(static_cast<std::size_t>(seconds) * 41);
  // Where the memory went when its peak was last raised, looked at once a
  // second at most.
  std::map<std::string, long> at_peak;
  render::TexelBytes texels_at_peak;
  long last_peak = 0;
  auto last_look = start;

  saver::SaverRunHooks hooks;
  hooks.program_folder = MIRUPON_DIST_DIR "/";
  hooks.whole_frames = whole_frames;
  hooks.frame_presented = [&] {
    const auto now = Clock::now();
    presents.push_back(now);
    frame_cpu.push_back(thread_cpu_ms());
    if (now - last_look >= std::chrono::seconds(1) || presents.size() == 1) {
      last_look = now;
      if (const long peak = peak_kb(); peak > last_peak) {
        last_peak = peak;
        at_peak = memory_by_kind();
        texels_at_peak = render::texel_bytes();
      }
    }
  };
  hooks.keep_running = [&] { return Clock::now() - start < std::chrono::seconds(seconds); };
  int status = 0;
  if (mode == Mode::kFullScreen) {
    status = saver::run_saver(hooks);
  } else {
    saver::ModuleTarget target;
    target.root = true;
    status = saver::run_module(target, hooks);
  }
  const auto wall = Clock::now() - start;
  const double server_ms = process_cpu_ms(server) - server_start;

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu_ms = rusage_cpu_ms(usage);

  std::vector<double> intervals;
  for (std::size_t i = 1; i < presents.size(); ++i) intervals.push_back(ms(presents[i] - presents[i - 1]));
  std::vector<double> work;  // the frame thread's processor time per tick
  for (std::size_t i = 1; i < frame_cpu.size(); ++i) work.push_back(frame_cpu[i] - frame_cpu[i - 1]);
  // The interval that ends at the minute's picture change.
  double change_tick = 0;
  double change_work = 0;
  for (std::size_t i = 1; i < presents.size(); ++i) {
    if (presents[i] - start > std::chrono::seconds(60)) {
      for (std::size_t j = i; j < std::min(presents.size(), i + 40); ++j) {
        change_tick = std::max(change_tick, intervals[j - 1]);
        change_work = std::max(change_work, work[j - 1]);
      }
      break;
    }
  }
  Figures figures;
  figures.program_cpu = 100.0 * cpu_ms / ms(wall);
  figures.server_cpu = 100.0 * server_ms / ms(wall);
  figures.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  figures.first_frame_ms = presents.empty() ? -1 : ms(presents.front() - start);
  figures.median = percentile(intervals, 0.5);
  figures.p99 = percentile(intervals, 0.99);

  std::printf("%s (exit %d, %zu frames in %.1f s)\n", name, status, presents.size(), ms(wall) / 1000.0);
  std::printf("  tick interval   median %.2f ms, p99 %.2f ms, max %.2f ms (goal: median 25, p99 at most 27)\n",
              figures.median, figures.p99,
              intervals.empty() ? 0.0 : *std::max_element(intervals.begin(), intervals.end()));
  if (change_tick > 0) std::printf("  picture change  longest tick around it %.2f ms\n", change_tick);
  std::printf("  frame thread    processor time per tick: median %.2f ms", percentile(work, 0.5));
  if (change_work > 0) std::printf(", most around the picture change %.2f ms", change_work);
  std::printf("\n");
  std::printf("  processor       program %.1f %% + server %.1f %% = %.1f %% of one core\n", figures.program_cpu,
              figures.server_cpu, figures.program_cpu + figures.server_cpu);
  std::printf("  peak memory     %.1f MB", figures.peak_mb);
  if (goals.peak_mb > 0) std::printf(" (goal: at most %.0f)", goals.peak_mb);
  std::printf("\n");
  long total = 0;
  for (const auto& [kind, kb] : at_peak) total += kb;
  std::printf(
      "    resident when the peak was last seen to rise (looked at once a second): %.1f MB, so %.1f MB of\n"
      "    the peak was held only for a moment (a picture's upload, the voice loading, speech):\n",
      static_cast<double>(total) / 1024.0, figures.peak_mb - static_cast<double>(total) / 1024.0);
  for (const auto& [kind, kb] : at_peak)
    std::printf("      %6.1f MB  %s\n", static_cast<double>(kb) / 1024.0, kind.c_str());
  std::printf("      of which texels: %.1f MB in main memory, %.1f MB in the device's copies\n",
              static_cast<double>(texels_at_peak.main) / 1048576.0,
              static_cast<double>(texels_at_peak.device) / 1048576.0);
  std::printf("  first frame     %.1f ms after start", figures.first_frame_ms);
  if (goals.first_frame_ms > 0) std::printf(" (goal: at most %.0f)", goals.first_frame_ms);
  std::printf("\n");
  std::fflush(stdout);
  if (FILE* out = fdopen(pipe_fds[1], "w")) {
    std::fprintf(out, "%f %f %f %f %f %f\n", figures.program_cpu, figures.server_cpu, figures.peak_mb,
                 figures.first_frame_ms, figures.median, figures.p99);
    std::fclose(out);
  }
  _exit(0);
}

// An XScreenSaver display module drawing on the root window for `seconds`.
Figures measure_peer(const std::string& program, int seconds, pid_t server) {
  Figures figures;
  figures.name = program.substr(program.rfind('/') + 1) + " (XScreenSaver)";
  figures.kind = Figures::Kind::kPeer;
  const char* argv[] = {program.c_str(), "-root", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const double server_start = process_cpu_ms(server);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    figures.program_cpu = -1;
    return figures;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto wall = Clock::now() - start;
  figures.program_cpu = 100.0 * rusage_cpu_ms(usage) / ms(wall);
  figures.server_cpu = 100.0 * (process_cpu_ms(server) - server_start) / ms(wall);
  figures.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::printf("%s (%.1f s)\n", figures.name.c_str(), ms(wall) / 1000.0);
  std::printf("  processor       program %.1f %% + X server %.1f %% = %.1f %% of one core\n", figures.program_cpu,
              figures.server_cpu, figures.program_cpu + figures.server_cpu);
  std::printf("  peak memory     %.1f MB\n", figures.peak_mb);
  std::fflush(stdout);
  return figures;
}

void print_table(const std::vector<Figures>& rows) {
  std::printf("\n| Program | Program | Server | Total | Peak memory | First frame | Median tick | p99 tick |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const Figures& row : rows) {
    if (row.program_cpu < 0) {
      std::printf("| %s | failed | | | | | | |\n", row.name.c_str());
      continue;
    }
    std::printf("| %s | %.1f %% | %.1f %% | %.1f %% | %.1f MB |", row.name.c_str(), row.program_cpu, row.server_cpu,
                row.program_cpu + row.server_cpu, row.peak_mb);
    if (row.first_frame_ms >= 0) {
      std::printf(" %.0f ms | %.2f ms | %.2f ms |\n", row.first_frame_ms, row.median, row.p99);
    } else {
      std::printf(" — | — | — |\n");
    }
  }
}

// The saver's figures as multiples of the peers' in the same run, and the
// native Wayland window's as multiples of the X11 window's.
void print_ratios(const std::vector<Figures>& rows) {
  const auto total = [](const Figures& row) { return row.program_cpu + row.server_cpu; };
  std::vector<const Figures*> peers;
  const Figures* x11 = nullptr;
  for (const Figures& row : rows) {
    if (row.program_cpu < 0) continue;
    if (row.kind == Figures::Kind::kPeer) peers.push_back(&row);
    if (row.kind == Figures::Kind::kMirupon && !x11) x11 = &row;
  }
  if (peers.empty() && !x11) return;
  std::printf("\nRatios in this run (processor: program + server; goal: at most 2x phosphor%s):\n",
              x11 ? ", and Wayland at most 2x the X11 window" : "");
  for (const Figures& row : rows) {
    if (row.kind == Figures::Kind::kPeer || row.program_cpu < 0) continue;
    if (peers.empty() && row.kind != Figures::Kind::kWayland) continue;
    std::printf("  %s\n", row.name.c_str());
    for (const Figures* peer : peers) {
      const std::string peer_name = peer->name.substr(0, peer->name.find(' '));
      std::printf("    %-10s processor %5.2fx, peak memory %5.2fx\n", peer_name.c_str(),
                  total(*peer) > 0 ? total(row) / total(*peer) : 0.0,
                  peer->peak_mb > 0 ? row.peak_mb / peer->peak_mb : 0.0);
    }
    if (row.kind == Figures::Kind::kWayland && x11 && total(*x11) > 0) {
      std::printf("    %-10s processor %5.2fx, peak memory %5.2fx, first frame %5.2fx\n", "X11 /s",
                  total(row) / total(*x11), x11->peak_mb > 0 ? row.peak_mb / x11->peak_mb : 0.0,
                  x11->first_frame_ms > 0 ? row.first_frame_ms / x11->first_frame_ms : 0.0);
    }
  }
}

void usage() {
  std::fputs(
      "usage: saver-bench [--seconds N] [--size WxH]... [--peers] [--wayland] [--built-in-only] [--whole-frames]\n"
      "  --seconds N      how long each program runs (default 62: past the first picture change)\n"
      "  --size WxH       the screen's size (default 1920x1080); given twice or more, every size in turn\n"
      "  --peers          also XScreenSaver's fontglide, phosphor and noseguy, when installed\n"
      "                   (package xscreensaver-data-extra), on the same server, and the ratios to them\n"
      "  --wayland        also the full-screen saver as a native Wayland window, under a headless sway\n"
      "                   of the same size (the compositor's time counts as the server's)\n"
      "  --built-in-only  only the built-in settings, full screen and as the display module\n"
      "  --whole-frames   every frame drawn and sent whole, not only what changed (to compare)\n",
      stderr);
}

struct Options {
  int seconds = 62;
  bool peers = false, wayland = false, built_in_only = false;
};

// The saver under a headless sway without Xwayland, so that only the native
// window can show it: the figures, or a failed row with the reason.
Figures measure_wayland(const std::string& size, const std::string& data_home, const Options& options,
                        const Goals& goals) {
  const char* name = "Mirupon /s, native Wayland (sway)";
  if (!testing::Sway::available()) {
    std::printf("%s: sway, swaymsg, wtype, grim or setpriv is not installed: left out\n", name);
    Figures failed;
    failed.name = name;
    failed.kind = Figures::Kind::kWayland;
    failed.program_cpu = -1;
    return failed;
  }
  try {
    testing::Sway sway(testing::Sway::Options{.xwayland = false, .resolution = size});
    std::vector<std::string> environment = sway.session_environment(false);
    environment.push_back("SDL_VIDEODRIVER=wayland");
    Figures figures = measure(name, Mode::kFullScreen, data_home, options.seconds, sway.pid(), goals, environment);
    figures.kind = Figures::Kind::kWayland;
    return figures;
  } catch (const std::exception& error) {
    std::printf("%s: %s\n", name, error.what());
    Figures failed;
    failed.name = name;
    failed.kind = Figures::Kind::kWayland;
    failed.program_cpu = -1;
    return failed;
  }
}

int run_at_size(const std::string& size, const Options& options) {
  const int width = std::atoi(size.c_str());
  const int height = std::atoi(size.c_str() + size.find('x') + 1);
  std::printf("== %dx%d ==\n", width, height);
  const Goals goals = goals_for(width, height, false);
  testing::Xvfb server(size + "x24");
  std::vector<Figures> rows;
  const int seconds = options.seconds;

  testing::TempFolder built_in;
  rows.push_back(measure("Mirupon /s, built-in settings", Mode::kFullScreen, built_in.path().string(), seconds,
                         server.pid(), goals));
  rows.push_back(measure("Mirupon --root, built-in settings", Mode::kModule, built_in.path().string(), seconds,
                         server.pid(), goals));
  if (options.wayland)
    rows.push_back(measure_wayland(size, built_in.path().string(), options, goals_for(width, height, true)));

  if (options.peers) {
    for (const char* name : {"fontglide", "phosphor", "noseguy"}) {
      const std::string program = std::string("/usr/libexec/xscreensaver/") + name;
      if (access(program.c_str(), X_OK) != 0) {
        std::printf("%s is not installed (package xscreensaver-data-extra): left out\n", name);
        continue;
      }
      rows.push_back(measure_peer(program, seconds, server.pid()));
    }
  }

  if (!options.built_in_only) {
    // A long message: 100 lines of 100 characters each.
    testing::TempFolder long_message;
    {
      std::string ini = "[Text]\r\nStringCount=100\r\n";
      for (int n = 0; n < 100; ++n) {
        std::string line;
        for (int k = 0; k < 10; ++k) line += "伝言板のテスト行です";  // 100 characters
        ini += std::to_string(n) + "=" + line + "\r\n";
      }
      // The pictures' keys left out: the three sample pictures.
      ini += "[Haikei]\r\nValue=0\r\n[HaikeiPicture]\r\nPictureCount=3\r\n";
      testing::write_bytes(long_message / "Zelvanta/MiruponData/Settei.ini", *cp932::from_utf8(ini));
      testing::write_bytes(long_message / "Zelvanta/MiruponData/Data.dat", std::string(1, '\0'));
    }
    rows.push_back(measure("Mirupon /s, 100 lines of 100 characters", Mode::kFullScreen, long_message.path().string(),
                           seconds, server.pid(), Goals{}));

    testing::TempFolder photo;
    const std::string picture = photo / "photo.jpg";
    // Painted in a child of its own, so that the measured children do not
    // start out holding the painting's memory.
    if (const pid_t painter = fork(); painter == 0) {
      const Status written = sim::write_jpeg(picture, sim::synthetic_photo(4000, 3000), 90);
      if (!written) std::fprintf(stderr, "saver-bench: %s\n", written.error().message.c_str());
      _exit(written ? 0 : 1);
    } else {
      int status = 0;
      waitpid(painter, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    const std::string ini =
        "[Text]\r\nStringCount=3\r\n0=これはミルポンです。\r\n1=簡単な音声記号を書くだけで、\r\n"
        "2=言葉をしゃべります。\r\n[HaikeiPicture]\r\nPictureCount=1\r\n0=" +
        picture + "\r\n";
    testing::write_bytes(photo / "Zelvanta/MiruponData/Settei.ini", *cp932::from_utf8(ini));
    testing::write_bytes(photo / "Zelvanta/MiruponData/Data.dat", std::string(1, '\0'));
    rows.push_back(measure("Mirupon /s, 4000x3000 JPEG, three lines", Mode::kFullScreen, photo.path().string(), seconds,
                           server.pid(), Goals{}));
  }
  print_table(rows);
  print_ratios(rows);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does before its first thread.
  platform::use_compose_cache();
  Options options;
  std::vector<std::string> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--seconds" && i + 1 < argc) {
      options.seconds = std::atoi(argv[++i]);
    } else if (argument == "--size" && i + 1 < argc) {
      const std::string size = argv[++i];
      int width = 0, height = 0;
      char tail = 0;
      if (std::sscanf(size.c_str(), "%dx%d%c", &width, &height, &tail) != 2 || width < 320 || height < 200 ||
          width > 8192 || height > 8192) {
        std::fprintf(stderr, "saver-bench: --size wants WIDTHxHEIGHT between 320x200 and 8192x8192, not '%s'\n",
                     size.c_str());
        return 2;
      }
      sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
    } else if (argument == "--peers") {
      options.peers = true;
    } else if (argument == "--wayland") {
      options.wayland = true;
    } else if (argument == "--built-in-only") {
      options.built_in_only = true;
    } else if (argument == "--whole-frames") {
      whole_frames = true;
    } else {
      usage();
      return 2;
    }
  }
  if (options.seconds < 1) {
    usage();
    return 2;
  }
  if (sizes.empty()) sizes.push_back("1920x1080");
  for (const std::string& size : sizes) {
    if (const int status = run_at_size(size, options); status != 0) return status;
  }
  return 0;
}
