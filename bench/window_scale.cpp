// The interface drawn at the window's own scale against drawn at scale 2 and resampled into the
// window (KT_DRAW_SCALE=2, the drawing before the window's scale was followed), side by side: the
// real song home screen (its banners, chart and tiles from the stand-in cloud service) and a
// frame of the paper fold from it to a second home screen, each a whole frame (every layer's
// contents drawn again, composited and shown), in full-screen windows of 1024 x 768, 1280 x 800,
// 1920 x 1080 and 3840 x 2160 on a private X server and on a private Weston (kiosk shell).
// Prints each window's ratio of its own scale to scale 2 with the goals: at most 0.35 at
// 1024 x 768, 0.45 at 1280 x 800, 2.2 at 3840 x 2160 (2880 x 2160 drawn, no enlargement).
// The two sides of a window run in two child processes, each with its window open on display
// servers of its own (the home screen's rounds, then the fold's), and are timed in turns: after
// the warm-up frames, nine rounds of a batch of frames at the window's scale and then one at
// scale 2 (each batch after an untimed frame), a round's ratio being that of its two batches' mean
// frame times. The ratio printed is the median of the rounds', with their lowest and highest, and
// the goal's verdict is the median's: a busy moment of the machine weighs on a round or two, where
// timed side after side it weighed on one side alone. A whole frame must show what the program's
// own frames show: each side compares its home screen after the warm-up with the picture it took
// before (within a rounding here and there) and is not timed when they differ; it says how many
// layer bitmaps a whole frame makes and their pixels, printed under the window's ratio.
// KT_BENCH_SCREENS=<folder> saves both pictures of each side there as PNG files.
//
// The song list scrolling full screen on 1920 x 1080 (1.40625), frame after frame, against the same
// at scale 2, in the CPU time of the whole program (every thread), five runs a side: goal at most
// 0.6. And the whole guest round (home, a song list scrolled, back, the food menu, the staff grid
// pushed with the fold and back) full screen on 1920 x 1080 and on 1280 x 800, each round in a
// child process of its own against the stand-in venue run by this one, seven turns of a round at
// the window's scale and then one at scale 2, in the child's CPU time: goals at most 0.55 and 0.40.
//
// Then the memory: the program's anonymous resident memory (RssAnon) after home, food menu,
// staff grid (pushed with the fold) and back, in a 1024 x 768 window on a private X server, run in
// a child process of its own at the window's scale and again with KT_DRAW_SCALE=2, three turns,
// against the stand-in venue (room server with its menu and staff, web server, cloud service).
// Goal: at most 0.6 of scale 2's.
//
// The 1280 x 800 round is also measured against its floor, in counts rather than times: the
// pixels its frames changed (each frame shown compared with the one before), the pixels redrawn
// (the frames' damage), the writes asked of pixman a redrawn pixel, the bytes copied into the
// window, the fonts made and the picture files decoded, for the whole round and for its scroll.
// Goals: no more than 1.5 writes a redrawn pixel, no byte copied at the window's own scale, each
// font description made once and each picture file decoded once. Where valgrind is installed, one
// round more runs under callgrind: its instructions over its floor (the pixels changed, each at the
// instructions of one blend, a pixman OVER of a known count of pixels counted in the same run),
// goals at most 2.5 for the round and 4 for its scroll; without it the ratio is not judged.
//
// Every ratio is printed with the spread of its runs (the lowest and highest of the turns' or
// runs' ratios), and its goal is judged by their median, so that one noisy run neither passes nor
// fails it; a ratio of fewer runs than its count is not judged. `--memory-only` skips the timed
// runs and the guest rounds, `--rounds-only` runs the guest rounds alone (and the round
// against its floor), `--floor-only` the round against its floor alone, `--frames-only` the timed
// frames alone. `--serve-venue` serves the stand-in venue alone and prints its ports, for a
// round (`--guest-round W H <cloud> <room> <web>`) profiled by hand; under callgrind the round's
// counts, from its first frame, are written in three parts (up to the song list's scroll, the
// scroll, the rest), after a part of one blend's (see countOneBlend).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(what)
#define CALLGRIND_TOGGLE_COLLECT
#define RUNNING_ON_VALGRIND 0
#endif
#include <pixman.h>

#include "BenchReport.h"
#include "app/DataCenter.h"
#include "link/ServerNetworkCenter.h"
#include "order/MissViewController.h"
#include "order/OrderMainViewController.h"
#include "order/OrderScreens.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/UserDefaults.h"
#include "platform/display/WindowSurface.h"
#include "platform/gfx/Compositor.h"
#include "platform/gfx/DrawCounts.h"
#include "platform/gfx/Layer.h"
#include "platform/net/HostMap.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "platform/gfx/Image.h"
#include "platform/ui/TableView.h"
#include "songs/ChooseMusicVC.h"
#include "songs/SongsListVC.h"
#include "support/DisplayServers.h"
#include "support/RunUntil.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "venue/CloudService.h"
#include "venue/RoomServer.h"
#include "venue/VenueRoom.h"
#include "venue/WebServer.h"
#include "widgets/transitions/VTFoldTransition.h"

namespace {

struct WindowSize {
  int width, height;
  double goal;  // the most the window's scale may cost against scale 2; 0 for none
};
constexpr WindowSize kSizes[] = {{1024, 768, 0.35}, {1280, 800, 0.45}, {1920, 1080, 0}, {3840, 2160, 2.2}};
// Rounds a window's scene is timed in, each a batch of frames on one side and then on the other.
constexpr int kRounds = 9;
// A whole home frame costs two milliseconds or so at the window's scale now that only the views
// that draw make bitmaps: eight of them a batch, so that a moment's noise does not make the round.
constexpr int kHomeBatch = 8;
// A fold frame costs a few milliseconds: more of them a batch, so that a busy machine's noise
// averages out.
constexpr int kFoldBatch = 4;
// Untimed whole frames before the timed ones.
constexpr int kWarmUpFrames = 4;
// How long a side may take to answer (its window set up, or a batch of frames) before it is given up.
constexpr int kSideReplySeconds = 120;
// The song list scrolled: full screen on 1920 x 1080, the most its CPU may be against scale 2's.
constexpr WindowSize kScrollSize{1920, 1080, 0.6};
constexpr int kScrollFrames = 90;
constexpr int kScrollRuns = 5;
// Turns of the guest round, each a round at the window's scale and then one at scale 2; a size
// whose rounds got through fewer turns than kJudgedTurns is not judged.
constexpr int kRoundTurns = 7;
constexpr int kJudgedTurns = 5;
constexpr int kMemoryTurns = 3;
constexpr const char* kListTitle = "男女对唱";

std::string sizeName(const WindowSize& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Every layer's contents drawn again at the next frame.
void redrawAll(gfx::Layer& layer) {
  layer.setNeedsDisplay();
  for (const auto& sub : layer.sublayers()) redrawAll(*sub);
}

// A full-screen window on a private display of the given size, with the real home screen shown
// in it, drawn at the window's scale (or at KT_DRAW_SCALE=2).
class Stage {
 public:
  Stage(const WindowSize& size, bool wayland, bool scaleTwo) {
    ui::Application::shared().reset();
    ui::Screen::main().reset();
    if (!m_service.start()) return;
    for (const std::string& host : venue::CloudService::hosts()) net::HostMap::set(host, 80, "127.0.0.1", m_service.port());
    m_x = std::make_unique<support::XServer>(sizeName(size) + "x24");
    if (m_x->display().empty()) return;
    set("KT_DRAW_SCALE", scaleTwo ? "2" : nullptr);
    set("SDL_VIDEODRIVER", nullptr);
    set("KT_FULLSCREEN", nullptr);
    if (wayland) {
      m_weston = std::make_unique<support::WestonServer>(m_x->display(), size.width, size.height);
      if (!m_weston->isReady()) return;
      set("DISPLAY", nullptr);
      set("WAYLAND_DISPLAY", m_weston->socket().c_str());
      set("XDG_RUNTIME_DIR", m_weston->runtimeDir().c_str());
    } else {
      set("DISPLAY", m_x->display().c_str());
      set("WAYLAND_DISPLAY", nullptr);
    }
    m_window = ui::Window::create();
    m_window->setBackgroundColor(gfx::Color::whiteColor());
    m_window->makeKeyAndVisible();
    display::WindowSurface::Options options;
    options.fullScreen = !wayland;  // the kiosk shell fills the output by itself
    core::Error error;
    m_surface = display::WindowSurface::open(options, &error);
    if (!m_surface || m_surface->isWayland() != wayland) return;
    const double scale = std::min(size.width / 1024.0, size.height / 768.0);
    if (!waitFor([&] { return m_surface->pictureScale() == scale; })) return;
    // The size settles (the run loop's clock, held by the benchmark).
    core::Clock::advance(display::WindowSurface::SettleSeconds + 0.05);
    support::drainMainLoop();
    m_home = std::make_shared<kt::ChooseMusicVC>();
    m_nav = std::make_shared<ui::NavigationController>(m_home);
    m_window->setRootViewController(m_nav);
    m_surface->renderFrame();
    if (!support::runUntil([&] { return m_home->arr_data().size() == 20; }, 15)) return;
    frames(1.0);
    m_ready = ui::Screen::main().drawingScale() == (scaleTwo ? 2.0 : scale);
  }
  ~Stage() {
    m_list.reset();
    m_nav.reset();
    m_home.reset();
    if (m_window) m_window->setRootViewController(nullptr);
    support::drainMainLoop();
    m_surface.reset();
    m_window.reset();
    net::HostMap::clear();
    m_service.stop();
    m_env.clear();
    m_weston.reset();
    m_x.reset();
    ui::Application::shared().reset();
    ui::Screen::main().reset();
  }
  bool ready() const { return m_ready; }

  // Frames for `seconds` of the run loop's clock, a frame interval apart.
  void frames(double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      core::Clock::advance(1.0 / 60);
      support::drainMainLoop();
      waitForBuffer();
      m_surface->renderFrame();
    }
  }
  // The fold to a second home screen, held in its middle.
  bool startFold() {
    m_second = std::make_shared<kt::ChooseMusicVC>();
    kt::pushViewController(*m_nav, m_second, kt::foldStyleDefault);
    support::drainMainLoop();
    frames(0.12);
    return m_nav->topViewController() != m_second.get();
  }
  // The song list pushed over the home screen, with its first page of songs.
  bool openSongList() {
    m_list = std::make_shared<kt::SongsListVC>(kListTitle, "SuperStarsBg");
    m_nav->pushViewController(m_list, true);
    if (!support::runUntil([&] { return m_list->arr_data().size() == 20; }, 15)) return false;
    frames(1.0);
    const auto& table = m_list->tbView_data();
    return table && table->contentSize().height > table->bounds().height();
  }
  // A frame of the song list scrolled on by a few points (back and forth over its rows): cells
  // leave and come back, and the rows moved are drawn again.
  void scrollFrame() {
    const auto& table = m_list->tbView_data();
    const double most = table->contentSize().height - table->bounds().height();
    m_offset += m_step;
    if (m_offset > most || m_offset < 0) {
      m_step = -m_step;
      m_offset = std::clamp(m_offset, 0.0, most);
    }
    table->setContentOffset(gfx::Point{0, m_offset});
    core::Clock::advance(1.0 / 60);
    support::drainMainLoop();
    m_surface->renderFrame();
  }
  // Untimed: the compositor hands a buffer back (Wayland), so that the frame is drawn now.
  void waitForBuffer() {
    waitFor([&] { return m_surface->canPresent(); });
  }
  // A whole frame of the screen: every layer's contents drawn again, composited, shown.
  void wholeFrame() {
    redrawAll(*m_window->layer());
    m_surface->compositor().invalidate();
    m_surface->renderFrame();
  }
  // A frame of the fold a moment later: both halves turned anew, over the whole screen.
  void foldFrame() {
    core::Clock::advance(0.0005);
    m_surface->compositor().invalidate();
    m_surface->renderFrame();
  }
  // The pixels of the last frame drawn.
  std::shared_ptr<gfx::Image> picture() { return m_surface->compositor().snapshot(); }
  // The screen as the program's own frames show it, composited again from what its layers hold
  // (none drawn again): a few times, so that its pictures are drawn from the copies resampled the
  // second time they are drawn, as from then on.
  std::shared_ptr<gfx::Image> programPicture() {
    for (int i = 0; i < 3; ++i) {
      waitForBuffer();
      m_surface->compositor().invalidate();
      m_surface->renderFrame();
    }
    return picture();
  }
  // The layers' drawn bitmaps as the last frame left them (after a whole frame: those it made),
  // and their pixels.
  std::pair<size_t, double> bitmaps() const {
    std::pair<size_t, double> count{0, 0.0};
    std::function<void(const gfx::Layer&)> add = [&](const gfx::Layer& layer) {
      if (const auto& drawn = layer.drawnContent()) {
        ++count.first;
        count.second += double(drawn->pixelWidth()) * drawn->pixelHeight();
      }
      for (const auto& sub : layer.sublayers()) add(*sub);
    };
    add(*m_window->layer());
    return count;
  }

 private:
  bool waitFor(const std::function<bool()>& condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      m_surface->processEvents();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  void set(const char* name, const char* value) { m_env.push_back(std::make_unique<support::ScopedEnv>(name, value)); }

  support::TempHome m_home_dir;
  support::VirtualClock m_clock;
  venue::CloudService m_service;
  std::unique_ptr<support::XServer> m_x;
  std::unique_ptr<support::WestonServer> m_weston;
  std::vector<std::unique_ptr<support::ScopedEnv>> m_env;
  std::shared_ptr<ui::Window> m_window;
  std::unique_ptr<display::WindowSurface> m_surface;
  std::shared_ptr<kt::ChooseMusicVC> m_home, m_second;
  std::shared_ptr<kt::SongsListVC> m_list;
  std::shared_ptr<ui::NavigationController> m_nav;
  bool m_ready = false;
  double m_offset = 0, m_step = 7.5;
};

// The median (the upper one of an even count); 0 for none.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Ratios of runs taken in pairs: their median, judged against `goal` when there are at least
// `judged` of them, with their lowest and highest, as "0.38 (0.35 to 0.41 over 7)  goal at most
// 0.40: met".
std::string ratioWithSpread(const std::vector<double>& ratios, double goal, size_t judged) {
  if (ratios.empty()) return "no runs";
  const double mid = median(ratios);
  char text[160];
  int n = std::snprintf(text, sizeof text, "%.2f (%.2f to %.2f over %zu)", mid,
                        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                        ratios.size());
  if (goal > 0 && n > 0 && size_t(n) < sizeof text)
    std::snprintf(text + n, sizeof text - size_t(n), "  goal at most %.2f: %s", goal,
                  ratios.size() < judged ? "not judged, too few runs" : mid <= goal ? "met" : "NOT met");
  return text;
}

void writeFile(const std::string& path, const std::optional<std::string>& data) {
  if (!data) return;
  std::ofstream out(path, std::ios::binary);
  out.write(data->data(), static_cast<std::streamsize>(data->size()));
}

// How two pictures of one screen differ, in words; empty when they show the same. Drawn again, a
// picture may differ along an edge here and there (an image drawn into a view's content from its
// resampled copy, where the first drawing resampled it as it went: a row of the search bar's edge
// at 1920 x 1080, a quarter of a percent of the pixels): a pixel counts when a channel is off by
// more than 24 of 255, and more than one pixel in a hundred so counted is a difference.
std::string differences(const std::shared_ptr<gfx::Image>& a, const std::shared_ptr<gfx::Image>& b) {
  if (!a || !b) return "no picture";
  if (a->pixelWidth() != b->pixelWidth() || a->pixelHeight() != b->pixelHeight()) return "of other sizes";
  size_t off = 0;
  int firstX = -1, firstY = -1;
  for (int y = 0; y < a->pixelHeight(); ++y)
    for (int x = 0; x < a->pixelWidth(); ++x) {
      const uint32_t p = a->pixelAt(x, y), q = b->pixelAt(x, y);
      bool far = false;
      for (int shift = 0; shift < 32; shift += 8)
        far = far || std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 24;
      if (!far) continue;
      if (off++ == 0) firstX = x, firstY = y;
    }
  const double total = double(a->pixelWidth()) * a->pixelHeight();
  if (double(off) <= total / 100) return "";
  char text[160];
  std::snprintf(text, sizeof text, "%zu of %.0f pixels differ, the first at %d,%d", off, total, firstX, firstY);
  return text;
}

// One side of a window's comparison, in a process of its own (this program run with
// `--frame-side`): the stage set up and the home screen warmed up, then commands read a line at a
// time on standard input and answered a line each on standard output. "frames N" times N frames
// of the scene and answers "side batch" with the MB of copies resampled meanwhile and each frame's
// seconds; "fold" starts the fold and warms it up. A stage or fold ready says "side ready", one
// that did not come "side failed" and why. The process ends at the end of its input.
int frameSide(const WindowSize& size, bool wayland, bool scaleTwo) {
  auto failed = [](const char* why) {
    std::printf("side failed %s\n", why);
    std::fflush(stdout);
    return 3;
  };
  Stage stage(size, wayland, scaleTwo);
  if (!stage.ready()) return failed("the window or the home screen did not come");
  // The home screen as the program's own frames show it: the whole frames timed must show the
  // same (every layer drawn again, none may hide what the program shows).
  const std::shared_ptr<gfx::Image> shown = stage.programPicture();
  const char* screens = std::getenv("KT_BENCH_SCREENS");
  const std::string screenName = std::string(screens ? screens : "") + "/home-" + sizeName(size) + "-" +
                                 (wayland ? "wayland" : "x11") + (scaleTwo ? "-scale2" : "-own");
  bool fold = false;
  auto frame = [&] {
    if (fold) stage.foldFrame();
    else stage.wholeFrame();
  };
  // The steady state is timed, on both sides alike. The first two whole frames cost two to three
  // times a later one at either scale (among what they make once: the artwork's copies at the
  // window's scale, made the second time a picture is drawn at a size, see Image::resampledTo);
  // timed, they weighed on a side's mean as much as the scale itself, run to run.
  auto warmUp = [&] {
    for (int i = 0; i < kWarmUpFrames; ++i) {
      stage.waitForBuffer();
      frame();
    }
    if (!fold) {
      const std::shared_ptr<gfx::Image> whole = stage.picture();
      if (screens) {
        writeFile(screenName + "-shown.png", shown ? shown->pngData() : std::nullopt);
        writeFile(screenName + "-whole.png", whole ? whole->pngData() : std::nullopt);
      }
      if (const std::string why = differences(shown, whole); !why.empty()) {
        std::printf("side failed the whole frame is not the program's: %s\n", why.c_str());
        std::fflush(stdout);
        return false;
      }
    }
    std::printf("side ready\n");
    std::fflush(stdout);
    return true;
  };
  if (!warmUp()) return 3;
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    int count = 0;
    if (std::strncmp(line, "fold", 4) == 0) {
      if (!stage.startFold()) return failed("the fold did not start");
      fold = true;
      warmUp();
    } else if (std::strncmp(line, "bitmaps", 7) == 0) {
      const auto [count, pixels] = stage.bitmaps();
      std::printf("side bitmaps %zu %.0f\n", count, pixels);
      std::fflush(stdout);
    } else if (std::sscanf(line, "frames %d", &count) == 1) {
      // An untimed frame first: the other side's turn has pushed this side's pixels out of the
      // processor's caches, and the first frame after it cost up to a third more than the next ones.
      stage.waitForBuffer();
      frame();
      const double copies = static_cast<double>(gfx::Image::resampledBytes());
      std::vector<double> seconds;
      for (int i = 0; i < count; ++i) {
        stage.waitForBuffer();  // untimed: the compositor's turn, not the frame's
        const auto start = std::chrono::steady_clock::now();
        frame();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      std::printf("side batch %.3f", (static_cast<double>(gfx::Image::resampledBytes()) - copies) / (1 << 20));
      for (double s : seconds) std::printf(" %.6f", s);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}

// The other end of a side: its process started, asked and waited for. Each side of a window keeps
// its own process because the drawing scale is the process's (the screen's, the artwork chosen and
// its resampled copies, every layer's backing): switching KT_DRAW_SCALE in one window, or in
// two windows of one process, would drop the copies and redraw everything at each switch, so that
// neither side were timed in its steady state. Two processes keep both windows open, each warm,
// and only the one asked draws.
class FrameSide {
 public:
  FrameSide(const WindowSize& size, bool wayland, bool scaleTwo) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    const std::string args[] = {"bench_window_scale",        "--frame-side",
                                std::to_string(size.width),  std::to_string(size.height),
                                wayland ? "wayland" : "x11", scaleTwo ? "scale2" : "own"};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(fds[1], 0);
      dup2(fds[1], 1);
      execv("/proc/self/exe", argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) close(fds[0]);
    else m_fd = fds[0];
  }
  // Its input ended, the side closes its window and ends; one that does not within a while is killed.
  ~FrameSide() {
    if (m_fd >= 0) close(m_fd);
    if (m_pid <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  FrameSide(const FrameSide&) = delete;
  FrameSide& operator=(const FrameSide&) = delete;

  void send(const std::string& command) {
    const std::string line = command + "\n";
    if (m_fd >= 0 && ::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      close(m_fd);
      m_fd = -1;
    }
  }
  // The side's next answer, without "side "; "failed" and why when it ended or went quiet first.
  std::string reply() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kSideReplySeconds);
    while (m_fd >= 0) {
      for (size_t end; (end = m_read.find('\n')) != std::string::npos;) {
        const std::string line = m_read.substr(0, end);
        m_read.erase(0, end + 1);
        if (line.rfind("side ", 0) == 0) return line.substr(5);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "failed it did not answer in time";
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(m_fd, buffer, sizeof buffer);
      if (n <= 0) break;
      m_read.append(buffer, static_cast<size_t>(n));
    }
    return "failed it ended";
  }

 private:
  pid_t m_pid = -1;
  int m_fd = -1;
  std::string m_read;
};

// A scene of a window timed on both sides: seconds a frame, round by round.
struct SceneTimes {
  std::vector<double> own, two;
  double madeMB = 0;  // copies resampled while timed, both sides: none in a steady state
  std::string failure;
  // The layers' bitmaps a whole frame makes, and their millions of pixels, on each side.
  size_t ownBitmaps = 0, twoBitmaps = 0;
  double ownMegapixels = 0, twoMegapixels = 0;
};

// A window's home screen and then its fold, each timed in rounds taken in turns on its two sides.
std::array<SceneTimes, 2> timeWindow(const WindowSize& size, bool wayland) {
  std::array<SceneTimes, 2> scenes;
  // What a side said when it failed, without "failed ", for the scene and those after it.
  auto fail = [&](size_t from, const char* side, const std::string& answer) {
    const std::string why = answer.rfind("failed ", 0) == 0 ? answer.substr(7) : answer;
    for (size_t scene = from; scene < scenes.size(); ++scene) scenes[scene].failure = side + (": " + why);
    return scenes;
  };
  // Both sides set up at once (untimed), then only one at a time draws.
  FrameSide own(size, wayland, false), two(size, wayland, true);
  for (size_t scene = 0; scene < scenes.size(); ++scene) {
    SceneTimes& times = scenes[scene];
    const bool fold = scene == 1;
    if (fold) {
      own.send("fold");
      two.send("fold");
    }
    const std::string ownReady = own.reply(), twoReady = two.reply();
    if (ownReady != "ready") return fail(scene, "window's scale", ownReady);
    if (twoReady != "ready") return fail(scene, "scale 2", twoReady);
    for (bool scaleTwo : {false, true}) {
      FrameSide& side = scaleTwo ? two : own;
      side.send("bitmaps");
      size_t count = 0;
      double pixels = 0;
      if (std::sscanf(side.reply().c_str(), "bitmaps %zu %lf", &count, &pixels) != 2) continue;
      (scaleTwo ? times.twoBitmaps : times.ownBitmaps) = count;
      (scaleTwo ? times.twoMegapixels : times.ownMegapixels) = pixels / 1e6;
    }
    const std::string batch = "frames " + std::to_string(fold ? kFoldBatch : kHomeBatch);
    for (int round = 0; round < kRounds; ++round) {
      for (bool scaleTwo : {false, true}) {
        FrameSide& side = scaleTwo ? two : own;
        side.send(batch);
        const std::string answer = side.reply();
        double made = 0;
        int at = 0;
        if (std::sscanf(answer.c_str(), "batch %lf%n", &made, &at) != 1)
          return fail(scene, scaleTwo ? "scale 2" : "window's scale", answer);
        std::vector<double> seconds;
        for (const char* p = answer.c_str() + at;;) {
          char* end = nullptr;
          const double s = std::strtod(p, &end);
          if (end == p) break;
          seconds.push_back(s);
          p = end;
        }
        double sum = 0;
        for (double s : seconds) sum += s;
        (scaleTwo ? times.two : times.own).push_back(seconds.empty() ? 0 : sum / static_cast<double>(seconds.size()));
        times.madeMB += made;
      }
    }
  }
  return scenes;
}

// Each window timed, then its ratios said: each round's own / scale 2, their median with the
// lowest and highest, the goal's verdict taken from the median.
void frameReport() {
  std::vector<std::array<SceneTimes, 2>> windows[2];  // X11's, Wayland's, size by size
  for (bool wayland : {false, true}) {
    for (const WindowSize& size : kSizes) windows[wayland].push_back(timeWindow(size, wayland));
  }
  std::printf("A whole frame (draw and show) at the window's scale / at scale 2 resampled, the median of %d rounds\n"
              "taken in turns (the rounds' lowest and highest; each side's median time a frame):\n",
              kRounds);
  for (bool wayland : {false, true}) {
    for (bool fold : {false, true}) {
      for (size_t i = 0; i < std::size(kSizes); ++i) {
        const WindowSize& size = kSizes[i];
        const SceneTimes& times = windows[wayland][i][fold ? 1 : 0];
        std::printf("  %-7s %-4s %-9s ", wayland ? "Wayland" : "X11", fold ? "fold" : "home", sizeName(size).c_str());
        if (!times.failure.empty() || times.own.empty()) {
          std::printf("not timed (%s)\n", times.failure.c_str());
          continue;
        }
        std::vector<double> ratios;
        for (size_t r = 0; r < times.own.size(); ++r)
          ratios.push_back(times.two[r] > 0 ? times.own[r] / times.two[r] : 0);
        const double ratio = median(ratios);
        std::printf("%.2f (%.2f to %.2f; %.1f ms vs %.1f ms)", ratio, *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), median(times.own) * 1e3, median(times.two) * 1e3);
        if (size.goal > 0) std::printf("  goal at most %.2f: %s", size.goal, ratio <= size.goal ? "met" : "NOT met");
        if (times.madeMB >= 0.05) std::printf("  (%.1f MB of copies made while timed)", times.madeMB);
        std::printf("\n");
        if (!fold)
          std::printf("          layer bitmaps a frame: %zu of %.1f Mpx vs %zu of %.1f Mpx\n", times.ownBitmaps,
                      times.ownMegapixels, times.twoBitmaps, times.twoMegapixels);
      }
    }
  }
  std::fflush(stdout);
}

void runScroll(benchmark::State& state, const WindowSize& size, bool scaleTwo) {
  Stage stage(size, false, scaleTwo);
  if (!stage.ready()) return state.SkipWithError("the window or the home screen did not come");
  if (!stage.openSongList()) return state.SkipWithError("the song list did not come");
  const size_t copies = gfx::Image::resampledBytes();
  for (auto _ : state) stage.scrollFrame();
  state.counters["resampledMB"] = static_cast<double>(gfx::Image::resampledBytes()) / (1 << 20);
  state.counters["madeMB"] =
      static_cast<double>(gfx::Image::resampledBytes()) / (1 << 20) - static_cast<double>(copies) / (1 << 20);
}

std::string scrollName(bool scaleTwo) {
  return "X11SongListScroll_" + sizeName(kScrollSize) + (scaleTwo ? "_scale2" : "_own");
}

void registerAll() {
  for (bool scaleTwo : {false, true}) {
    benchmark::RegisterBenchmark(scrollName(scaleTwo).c_str(),
                                 [=](benchmark::State& state) { runScroll(state, kScrollSize, scaleTwo); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Iterations(kScrollFrames)
        ->Repetitions(kScrollRuns)
        ->ReportAggregatesOnly(false);
  }
}

// ---- The rounds run in child processes: what they share ----

// The ports of the stand-in venue a round runs against.
struct VenuePorts {
  int cloud = 0, room = 0, web = 0;
};

// Room 808 of the stand-in venue, bound to master M808, served by `server`.
void installRoom(venue::VenueRoom& room, venue::RoomServer& server) {
  venue::RoomIdentity identity = room.identity();
  identity.roomNo = "808";
  room.setIdentity(identity);
  room.setMasterId("M808");
  room.install(server);
}

// The stand-in venue (cloud service, room server with room 808, web server), started.
struct StandInVenue {
  venue::CloudService cloud;
  venue::RoomServer server;
  venue::WebServer web;
  venue::VenueRoom room;
  bool start() {
    if (!cloud.start() || !server.start() || !web.start()) return false;
    installRoom(room, server);
    return true;
  }
  VenuePorts ports() const { return VenuePorts{cloud.port(), server.port(), web.port()}; }
};

// The client pointed at the stand-in venue as room 808 (price 2, master M808), with the order
// screens registered.
void pointAtVenue(const VenuePorts& ports) {
  for (const std::string& host : venue::CloudService::hosts()) net::HostMap::set(host, 80, "127.0.0.1", ports.cloud);
  core::UserDefaults& defaults = core::UserDefaults::standard();
  defaults.setString("Server_Ip", "127.0.0.1");
  defaults.setString("Server_Port", std::to_string(ports.room));
  defaults.setString("webService_Port", std::to_string(ports.web));
  kt::DataCenter::sharedInstance().setRoomNo(std::string("808"));
  kt::DataCenter::sharedInstance().setPriceId(std::string("2"));
  kt::DataCenter::sharedInstance().setMasterID(std::string("M808"));
  kt::OrderScreens::registerStoryboard();
}

// What a stretch of frames changed and cost, in counts: the pixels that differ from the frame
// before, the pixels of the frames' damage, and the drawing's own counts over the stretch.
struct FrameCounts {
  uint64_t changed = 0, damaged = 0, frames = 0;
  uint64_t redrawn = 0, written = 0, copied = 0, fontsMade = 0, fontDescriptions = 0, filesDecoded = 0, files = 0;
};

// Watches the frames shown: each compared with the one before, outside the instructions counted
// under callgrind (the comparison is the benchmark's, not the program's).
class FrameWatch {
 public:
  explicit FrameWatch(display::WindowSurface& surface) : m_surface(surface) {
    CALLGRIND_TOGGLE_COLLECT;
    m_last = m_surface.compositor().snapshot();
    CALLGRIND_TOGGLE_COLLECT;
  }
  // A stretch starts: the counts from here.
  void start() {
    m_counts = {};
    m_at = read();
  }
  // After a frame drawn over `dirty` (points).
  void frameShown(const gfx::Rect& dirty) {
    CALLGRIND_TOGGLE_COLLECT;
    const double k = gfx::Image::drawingScale();
    if (!dirty.isNull() && !dirty.isEmpty()) {
      const double w = std::ceil(dirty.maxX() * k - 1e-6) - std::floor(dirty.minX() * k + 1e-6);
      const double h = std::ceil(dirty.maxY() * k - 1e-6) - std::floor(dirty.minY() * k + 1e-6);
      m_counts.damaged += uint64_t(std::max(0.0, w) * std::max(0.0, h));
    }
    std::shared_ptr<gfx::Image> now = m_surface.compositor().snapshot();
    if (now && m_last && now->pixelWidth() == m_last->pixelWidth() && now->pixelHeight() == m_last->pixelHeight()) {
      for (int y = 0; y < now->pixelHeight(); ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(now->pixels()) + size_t(y) * now->stride());
        const auto* b = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(m_last->pixels()) + size_t(y) * m_last->stride());
        for (int x = 0; x < now->pixelWidth(); ++x) m_counts.changed += a[x] != b[x];
      }
    } else if (now) {
      m_counts.changed += uint64_t(now->pixelWidth()) * now->pixelHeight();
    }
    m_last = std::move(now);
    ++m_counts.frames;
    CALLGRIND_TOGGLE_COLLECT;
  }
  // The stretch's counts so far.
  FrameCounts counts() const {
    FrameCounts c = m_counts;
    const FrameCounts now = read();
    c.redrawn = now.redrawn - m_at.redrawn, c.written = now.written - m_at.written, c.copied = now.copied - m_at.copied;
    c.fontsMade = now.fontsMade - m_at.fontsMade, c.fontDescriptions = now.fontDescriptions - m_at.fontDescriptions;
    c.filesDecoded = now.filesDecoded - m_at.filesDecoded, c.files = now.files - m_at.files;
    return c;
  }

 private:
  static FrameCounts read() {
    const gfx::DrawCounts& d = gfx::DrawCounts::shared();
    FrameCounts c;
    c.redrawn = d.pixelsRedrawn.load(), c.written = d.pixelsWritten.load(), c.copied = d.bytesCopied.load();
    c.fontsMade = d.fontsMade.load(), c.fontDescriptions = d.fontDescriptions.load();
    c.filesDecoded = d.pictureFilesDecoded.load(), c.files = d.pictureFiles.load();
    return c;
  }
  display::WindowSurface& m_surface;
  std::shared_ptr<gfx::Image> m_last;
  FrameCounts m_counts, m_at;
};

// Frames for `seconds` of the run loop's clock, a frame interval apart, the window's events
// handled before each; each watched when a watch is given.
void showFrames(display::WindowSurface& surface, double seconds, FrameWatch* watch = nullptr) {
  for (double t = 0; t < seconds; t += 1.0 / 60) {
    core::Clock::advance(1.0 / 60);
    support::drainMainLoop();
    surface.processEvents();
    const gfx::Rect dirty = surface.renderFrame();
    if (watch) watch->frameShown(dirty);
  }
}

// The screens a round pushed, held until its end so that what it measures counts them.
struct HeldScreens {
  std::shared_ptr<kt::SongsListVC> list;
  std::shared_ptr<kt::OrderMainViewController> menu;
  std::shared_ptr<kt::MissViewController> grid;
};

// From the home screen: connected to the room server, the food menu, the staff grid pushed with
// the fold and its twelve staff, back with the fold and back home. 0 when it got through, else
// `firstStatus`, `firstStatus` + 1 or + 2 for the step that did not come.
int foodStaffAndBack(ui::NavigationController& nav, display::WindowSurface& surface, HeldScreens& held,
                     int firstStatus, FrameWatch* watch = nullptr) {
  kt::ServerNetworkCenter::sharedInstance().initConnect();
  if (!support::runUntil([] { return kt::ServerNetworkCenter::sharedInstance().isConnect(); }, 15)) return firstStatus;
  auto storyboard = ui::Storyboard::named(kt::OrderScreens::StoryboardName);
  held.menu = std::dynamic_pointer_cast<kt::OrderMainViewController>(storyboard->instantiate(kt::OrderScreens::Menu));
  nav.pushViewController(held.menu, true);
  if (!support::runUntil([&] { return held.menu->MyTableview() != nullptr; }, 15)) return firstStatus + 1;
  showFrames(surface, 1, watch);
  held.grid = std::dynamic_pointer_cast<kt::MissViewController>(storyboard->instantiate(kt::OrderScreens::StaffGrid));
  kt::pushViewController(nav, held.grid, kt::foldStyleDefault);
  if (!support::runUntil([&] { return held.grid->gongGuanListArray().size() == 12; }, 15)) return firstStatus + 2;
  showFrames(surface, 1, watch);
  kt::popViewControllerWithFoldStyle(nav, kt::foldStyleDefault);
  showFrames(surface, 1, watch);
  nav.popToRootViewControllerAnimated(true);
  showFrames(surface, 1, watch);
  return 0;
}

// The round's end: its screens let go, the link reset, the surface and the window closed. 0 when
// the navigation is back on the home screen alone, else `failStatus`.
int endRound(HeldScreens& held, std::shared_ptr<ui::Window>& window, std::unique_ptr<display::WindowSurface>& surface,
             const ui::NavigationController& nav, int failStatus) {
  held = {};
  window->setRootViewController(nullptr);
  support::drainMainLoop();
  kt::ServerNetworkCenter::resetSharedInstanceForTesting();
  surface.reset();
  window.reset();
  net::HostMap::clear();
  return nav.viewControllers().size() == 1 ? 0 : failStatus;
}

// ---- Memory: home, food, staff, back, in a child process ----

long rssAnonKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return -1;
}

// The round in this process; prints "rss-anon <home kB> <after kB>". Status 0 when it got through.
int memoryRound() {
  support::TempHome home;
  support::VirtualClock clock;
  ui::Application::shared().reset();
  ui::Screen::main().reset();
  StandInVenue standIn;
  if (!standIn.start()) return 2;
  pointAtVenue(standIn.ports());

  support::XServer x("1280x1024x24");
  if (x.display().empty()) return 3;
  support::ScopedEnv d("DISPLAY", x.display().c_str()), w("WAYLAND_DISPLAY", nullptr), v("SDL_VIDEODRIVER", nullptr);
  std::shared_ptr<ui::Window> window = ui::Window::create();
  window->makeKeyAndVisible();
  std::unique_ptr<display::WindowSurface> surface = display::WindowSurface::open();
  if (!surface) return 4;
  auto homeScreen = std::make_shared<kt::ChooseMusicVC>();
  auto nav = std::make_shared<ui::NavigationController>(homeScreen);
  window->setRootViewController(nav);
  if (!support::runUntil([&] { return homeScreen->arr_data().size() == 20; }, 15)) return 5;
  showFrames(*surface, 1);
  const long atHome = rssAnonKb();

  HeldScreens held;
  if (const int failed = foodStaffAndBack(*nav, *surface, held, 6)) return failed;
  const long after = rssAnonKb();
  std::printf("rss-anon %ld %ld\n", atHome, after);
  std::fflush(stdout);
  return endRound(held, window, surface, *nav, 9);
}

// This program run again with `args`, with KT_DRAW_SCALE=2 or without: what it printed, and
// whether it ended with status 0.
// With a `tool` (valgrind and its options), this program is run under it.
std::pair<std::string, bool> runChild(const std::vector<std::string>& args, bool scaleTwo,
                                      const std::vector<std::string>& tool = {}) {
  int out[2];
  if (pipe(out) != 0) return {"", false};
  char self[4096] = {};
  const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
  if (!tool.empty() && selfLength <= 0) return {"", false};
  std::vector<char*> argv;
  for (const std::string& t : tool) argv.push_back(const_cast<char*>(t.c_str()));
  argv.push_back(tool.empty() ? const_cast<char*>("bench_window_scale") : self);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    if (scaleTwo) setenv("KT_DRAW_SCALE", "2", 1);
    else unsetenv("KT_DRAW_SCALE");
    if (tool.empty()) execv("/proc/self/exe", argv.data());
    else execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok)
    std::printf("a child round (%s, %s) failed: status %d\n", args.front().c_str(), scaleTwo ? "scale 2" : "window's scale",
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return {text, ok};
}

// The round in a child process of this program, with KT_DRAW_SCALE=2 or without; home and after
// in kB, nothing when it failed.
std::optional<std::pair<long, long>> childRound(bool scaleTwo) {
  const auto [text, ok] = runChild({"--memory-round"}, scaleTwo);
  long home = 0, after = 0;
  const auto at = text.find("rss-anon ");
  if (!ok || at == std::string::npos || std::sscanf(text.c_str() + at, "rss-anon %ld %ld", &home, &after) != 2)
    return std::nullopt;
  return std::make_pair(home, after);
}

// ---- CPU: the whole guest round full screen, in a child process ----

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One blend a pixel: pixman's OVER of a translucent picture over an opaque one, kBlendPixels in
// all, written under callgrind as a part of its own ("one blend: <pixels> pixels").
constexpr int kBlendSide = 1024, kBlendTimes = 4;
constexpr uint64_t kBlendPixels = uint64_t(kBlendSide) * kBlendSide * kBlendTimes;
static_assert(kBlendPixels == 4194304, "the label of the blend's part");
void countOneBlend() {
  std::vector<uint32_t> source(size_t(kBlendSide) * kBlendSide), target(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    const uint32_t a = 64 + i % 128, c = (i * 7) % (a + 1);
    source[i] = a << 24 | c << 16 | (a - c) << 8 | c / 2;
    target[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  }
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kBlendSide, kBlendSide, source.data(), kBlendSide * 4);
  pixman_image_t* t = pixman_image_create_bits(PIXMAN_a8r8g8b8, kBlendSide, kBlendSide, target.data(), kBlendSide * 4);
  CALLGRIND_ZERO_STATS;
  for (int i = 0; i < kBlendTimes; ++i)
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, t, 0, 0, 0, 0, 0, 0, kBlendSide, kBlendSide);
  CALLGRIND_DUMP_STATS_AT("one blend: 4194304 pixels");
  pixman_image_unref(s);
  pixman_image_unref(t);
}

// The round in this process, full screen on a private X server of `size`, against the stand-in
// venue run by the parent (so that its work is not counted in the round's CPU time): home, a song
// list scrolled for a second and a half, back, the food menu, the staff grid with the fold and
// back. Prints "cpu <seconds>" for the round (from the home screen's first frame). Status 0 when it
// got through.
int guestRound(const WindowSize& size, const VenuePorts& ports) {
  if (RUNNING_ON_VALGRIND) countOneBlend();
  support::TempHome home;
  support::VirtualClock clock;
  ui::Application::shared().reset();
  ui::Screen::main().reset();
  pointAtVenue(ports);

  support::XServer x(sizeName(size) + "x24");
  if (x.display().empty()) return 3;
  support::ScopedEnv d("DISPLAY", x.display().c_str()), w("WAYLAND_DISPLAY", nullptr), v("SDL_VIDEODRIVER", nullptr),
      f("KT_FULLSCREEN", nullptr);
  std::shared_ptr<ui::Window> window = ui::Window::create();
  window->setBackgroundColor(gfx::Color::whiteColor());
  window->makeKeyAndVisible();
  display::WindowSurface::Options options;
  options.fullScreen = true;
  std::unique_ptr<display::WindowSurface> surface = display::WindowSurface::open(options);
  if (!surface) return 4;
  const double scale = std::min(size.width / 1024.0, size.height / 768.0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (surface->pictureScale() != scale && std::chrono::steady_clock::now() < until) {
    surface->processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (surface->pictureScale() != scale) return 5;
  core::Clock::advance(display::WindowSurface::SettleSeconds + 0.05);
  support::drainMainLoop();

  auto homeScreen = std::make_shared<kt::ChooseMusicVC>();
  auto nav = std::make_shared<ui::NavigationController>(homeScreen);
  window->setRootViewController(nav);
  surface->renderFrame();
  FrameWatch watch(*surface);
  // Under callgrind the counts start here and are written in three parts: up to the song list's
  // scroll, the scroll, and the rest of the round.
  CALLGRIND_ZERO_STATS;
  const double start = processCpuSeconds();
  watch.start();
  if (!support::runUntil([&] { return homeScreen->arr_data().size() == 20; }, 15)) return 6;
  showFrames(*surface, 1, &watch);

  HeldScreens held;
  held.list = std::make_shared<kt::SongsListVC>(kListTitle, "SuperStarsBg");
  nav->pushViewController(held.list, true);
  if (!support::runUntil([&] { return held.list->arr_data().size() == 20; }, 15)) return 7;
  showFrames(*surface, 0.5, &watch);
  const auto& table = held.list->tbView_data();
  const double most = std::max(0.0, table->contentSize().height - table->bounds().height());
  CALLGRIND_DUMP_STATS_AT("round: up to the scroll");
  FrameWatch scrollWatch(*surface);
  scrollWatch.start();
  for (int i = 0; i < 90; ++i) {
    table->setContentOffset(gfx::Point{0, most * (i < 45 ? i : 90 - i) / 45.0});
    // The frame counts in the round and in the scroll.
    core::Clock::advance(1.0 / 60);
    support::drainMainLoop();
    surface->processEvents();
    const gfx::Rect dirty = surface->renderFrame();
    watch.frameShown(dirty);
    scrollWatch.frameShown(dirty);
  }
  CALLGRIND_DUMP_STATS_AT("round: the scroll");
  const FrameCounts scroll = scrollWatch.counts();
  nav->popViewControllerAnimated(true);
  showFrames(*surface, 1, &watch);

  if (const int failed = foodStaffAndBack(*nav, *surface, held, 8, &watch)) return failed;
  const double cpu = processCpuSeconds() - start;
  CALLGRIND_DUMP_STATS_AT("round: after the scroll");
  std::printf("cpu %.4f resampled-mb %.1f\n", cpu, static_cast<double>(gfx::Image::resampledBytes()) / (1 << 20));
  for (const auto& [name, c] : {std::pair<const char*, FrameCounts>{"round", watch.counts()}, {"scroll", scroll}})
    std::printf("counts %s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu\n", name, (unsigned long long)c.frames,
                (unsigned long long)c.changed, (unsigned long long)c.damaged, (unsigned long long)c.redrawn,
                (unsigned long long)c.written, (unsigned long long)c.copied, (unsigned long long)c.fontsMade,
                (unsigned long long)c.fontDescriptions, (unsigned long long)c.filesDecoded, (unsigned long long)c.files);
  std::fflush(stdout);
  return endRound(held, window, surface, *nav, 11);
}

// ---- The round against its floor, in counts ----

// The round measured against its floor, and the goals of its parts.
constexpr WindowSize kFloorSize{1280, 800, 2.5};
constexpr double kScrollFloorGoal = 4, kWritesGoal = 1.5;

// A part's counts as the round printed them ("counts <part> ..."); nothing when it did not.
std::optional<FrameCounts> partCounts(const std::string& text, const char* part) {
  const std::string tag = std::string("counts ") + part + " ";
  const auto at = text.find(tag);
  if (at == std::string::npos) return std::nullopt;
  unsigned long long v[10];
  if (std::sscanf(text.c_str() + at + tag.size(), "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1],
                  &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]) != 10)
    return std::nullopt;
  return FrameCounts{v[1], v[2], v[0], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
}

// The instructions of each part callgrind wrote, by the label given where it was written.
std::map<std::string, uint64_t> callgrindParts(const std::string& folder) {
  std::map<std::string, uint64_t> parts;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path());
    std::string line, label;
    while (std::getline(in, line)) {
      const std::string trigger = "desc: Trigger: Client Request: ";
      if (line.rfind(trigger, 0) == 0) label = line.substr(trigger.size());
      if (line.rfind("summary: ", 0) == 0 && !label.empty()) parts[label] += std::strtoull(line.c_str() + 9, nullptr, 10);
    }
  }
  return parts;
}

// One round of kFloorSize at the window's scale under callgrind, when valgrind is installed: the
// instructions of its parts and of one blend; empty otherwise.
std::map<std::string, uint64_t> roundUnderCallgrind(const std::string ports[3], std::string& text) {
  if (std::system("command -v valgrind >/dev/null 2>&1") != 0) return {};
  char folder[] = "/tmp/kt-bench-callgrind-XXXXXX";
  if (!mkdtemp(folder)) return {};
  const auto [out, ok] = runChild({"--guest-round", std::to_string(kFloorSize.width), std::to_string(kFloorSize.height),
                                   ports[0], ports[1], ports[2]},
                                  false,
                                  {"valgrind", "--tool=callgrind", "-q", std::string("--callgrind-out-file=") + folder + "/cg.%p"});
  text = out;
  std::map<std::string, uint64_t> parts = ok ? callgrindParts(folder) : std::map<std::string, uint64_t>{};
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return parts;
}

std::string goalVerdict(bool met) { return met ? "met" : "NOT met"; }

// Prints a part's counts against their goals, and its instructions against its floor where counted.
void printPart(const char* name, const FrameCounts& c, std::optional<uint64_t> instructions, double blend,
               double floorGoal) {
  std::printf("  %s (%llu frames):\n", name, (unsigned long long)c.frames);
  std::printf("    pixels changed %llu; redrawn %llu", (unsigned long long)c.changed,
              (unsigned long long)(c.redrawn ? c.redrawn : c.damaged));
  std::printf(c.redrawn ? " (counted by the drawing)\n" : " (the frames' damage: the drawing counts none)\n");
  const uint64_t redrawn = c.redrawn ? c.redrawn : c.damaged;
  if (c.written > 0 && redrawn > 0)
    std::printf("    writes asked of pixman a redrawn pixel %.2f  goal at most %.1f: %s\n", double(c.written) / redrawn,
                kWritesGoal, goalVerdict(double(c.written) / redrawn <= kWritesGoal).c_str());
  else
    std::printf("    writes asked of pixman a redrawn pixel: not counted by the drawing, not judged\n");
  std::printf("    bytes copied into the window %llu  goal 0: %s\n", (unsigned long long)c.copied,
              goalVerdict(c.copied == 0).c_str());
  std::printf("    fonts made %llu for %llu descriptions  goal once each: %s\n", (unsigned long long)c.fontsMade,
              (unsigned long long)c.fontDescriptions, goalVerdict(c.fontsMade <= c.fontDescriptions).c_str());
  std::printf("    picture files decoded %llu times, %llu files  goal at most once each: %s\n",
              (unsigned long long)c.filesDecoded, (unsigned long long)c.files,
              goalVerdict(c.filesDecoded <= c.files).c_str());
  if (!instructions || !(blend > 0) || c.changed == 0) {
    std::printf("    instructions against the floor: not judged (%s)\n",
                !instructions ? "no valgrind to count them" : "no floor");
    return;
  }
  const double floor = double(c.changed) * blend, ratio = double(*instructions) / floor;
  std::printf("    instructions %.0f M, the floor %.0f M (%llu pixels changed, %.2f instructions each): %.2f x  goal "
              "at most %.1f: %s\n",
              double(*instructions) / 1e6, floor / 1e6, (unsigned long long)c.changed, blend, ratio, floorGoal,
              goalVerdict(ratio <= floorGoal).c_str());
}

// The round of kFloorSize against its floor: counts from its last round at the window's scale, or
// from the round under callgrind when there is one, with its instructions.
void floorReport(const std::string& lastRound, const std::string ports[3]) {
  std::string text;
  const std::map<std::string, uint64_t> parts = roundUnderCallgrind(ports, text);
  if (parts.empty()) text = lastRound;
  auto round = partCounts(text, "round"), scroll = partCounts(text, "scroll");
  std::printf("The %s round at the window's scale against its floor (counts, not times):\n", sizeName(kFloorSize).c_str());
  if (!round || !scroll) {
    std::printf("  no round got through\n");
    return;
  }
  // The writes from a round of their own that counts them.
  const auto [counted, countedOk] = runChild({"--guest-round", std::to_string(kFloorSize.width),
                                              std::to_string(kFloorSize.height), ports[0], ports[1], ports[2],
                                              "count-writes"},
                                             false);
  const auto roundWrites = partCounts(counted, "round"), scrollWrites = partCounts(counted, "scroll");
  round->written = countedOk && roundWrites ? roundWrites->written : 0;
  scroll->written = countedOk && scrollWrites ? scrollWrites->written : 0;
  auto part = [&](const char* label) -> std::optional<uint64_t> {
    const auto it = parts.find(label);
    return it == parts.end() ? std::nullopt : std::optional<uint64_t>(it->second);
  };
  double blend = 0;
  if (const auto blendCount = part("one blend: 4194304 pixels")) blend = double(*blendCount) / double(kBlendPixels);
  if (blend > 0) std::printf("  one blend a pixel: %.2f instructions (pixman OVER of %llu pixels)\n", blend, (unsigned long long)kBlendPixels);
  else std::printf("  one blend a pixel: not counted (valgrind is not installed): the ratios to the floor cannot be judged\n");
  std::optional<uint64_t> whole;
  const auto before = part("round: up to the scroll"), during = part("round: the scroll"), after = part("round: after the scroll");
  if (before && during && after) whole = *before + *during + *after;
  printPart("the whole round", *round, whole, blend, kFloorSize.goal);
  printPart("the song list scrolled", *scroll, during, blend, kScrollFloorGoal);
  std::fflush(stdout);
}

// Rounds taken in turns at the window's scale and at scale 2, each size; prints the median CPU
// time of each and their ratio against the goal.
void guestRoundReport() {
  support::TempHome home;
  StandInVenue standIn;
  if (!standIn.start()) {
    std::printf("the stand-in venue did not start\n");
    return;
  }
  const VenuePorts at = standIn.ports();
  const std::string ports[] = {std::to_string(at.cloud), std::to_string(at.room), std::to_string(at.web)};
  constexpr WindowSize kRoundSizes[] = {{1920, 1080, 0.55}, {1280, 800, 0.40}};
  std::printf("The whole guest round full screen, CPU time of the program, window's scale / scale 2, turn by turn:\n");
  std::string floorText;  // what the last round of kFloorSize at the window's scale printed
  for (const WindowSize& size : kRoundSizes) {
    std::vector<double> own, two, ratios;
    double ownCopies = 0;
    for (int turn = 0; turn < kRoundTurns; ++turn) {
      double cpu[2] = {0, 0};
      for (bool scaleTwo : {false, true}) {
        const auto [text, ok] = runChild({"--guest-round", std::to_string(size.width), std::to_string(size.height),
                                          ports[0], ports[1], ports[2]},
                                         scaleTwo);
        double copies = 0;
        const auto at = text.find("cpu ");
        if (!ok || at == std::string::npos ||
            std::sscanf(text.c_str() + at, "cpu %lf resampled-mb %lf", &cpu[scaleTwo], &copies) != 2)
          break;
        (scaleTwo ? two : own).push_back(cpu[scaleTwo]);
        if (!scaleTwo) ownCopies = copies;
        if (!scaleTwo && size.width == kFloorSize.width && size.height == kFloorSize.height) floorText = text;
      }
      if (cpu[0] > 0 && cpu[1] > 0) ratios.push_back(cpu[0] / cpu[1]);
    }
    if (ratios.empty()) {
      std::printf("  %-9s no round got through\n", sizeName(size).c_str());
      continue;
    }
    std::printf("  %-9s %s  (%.2f s vs %.2f s; copies resampled %.1f MB)\n", sizeName(size).c_str(),
                ratioWithSpread(ratios, size.goal, kJudgedTurns).c_str(), median(own), median(two), ownCopies);
  }
  std::fflush(stdout);
  floorReport(floorText, ports);
}

// The round of kFloorSize against its floor alone (`--floor-only`): a round at the window's scale
// for its counts, and one under callgrind where valgrind is installed.
int floorOnly() {
  support::TempHome home;
  StandInVenue standIn;
  if (!standIn.start()) return 2;
  const VenuePorts at = standIn.ports();
  const std::string ports[] = {std::to_string(at.cloud), std::to_string(at.room), std::to_string(at.web)};
  const auto [text, ok] = runChild({"--guest-round", std::to_string(kFloorSize.width),
                                    std::to_string(kFloorSize.height), ports[0], ports[1], ports[2]},
                                   false);
  floorReport(ok ? text : "", ports);
  return 0;
}

// The stand-in venue alone, for profiling a round by hand: prints "venue <cloud> <room> <web>" (the
// ports `--guest-round W H` takes after the size) and serves until its standard input ends.
int serveVenue() {
  support::TempHome home;
  StandInVenue standIn;
  if (!standIn.start()) return 2;
  const VenuePorts at = standIn.ports();
  std::printf("venue %d %d %d\n", at.cloud, at.room, at.web);
  std::fflush(stdout);
  char buffer[256];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}

void memoryReport() {
  std::vector<double> ratios;
  std::pair<long, long> own{0, 0}, two{0, 0};
  for (int turn = 0; turn < kMemoryTurns; ++turn) {
    const auto ownTurn = childRound(false), twoTurn = childRound(true);
    if (!ownTurn || !twoTurn || twoTurn->second <= 0) continue;
    own = *ownTurn;
    two = *twoTurn;
    ratios.push_back(double(own.second) / double(two.second));
  }
  if (ratios.empty()) return;
  std::printf("RssAnon in a 1024x768 window, at home / after home, food, staff and back (the last turn):\n");
  std::printf("  window's scale: %.1f MB / %.1f MB\n", own.first / 1024.0, own.second / 1024.0);
  std::printf("  scale 2:        %.1f MB / %.1f MB\n", two.first / 1024.0, two.second / 1024.0);
  std::printf("  after the round, window's scale / scale 2, turn by turn: %s\n",
              ratioWithSpread(ratios, 0.6, kMemoryTurns).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool memoryOnly = false, guestRoundsOnly = false, framesOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--memory-round") == 0) return memoryRound();
    if (std::strcmp(argv[i], "--serve-venue") == 0) return serveVenue();
    if (std::strcmp(argv[i], "--floor-only") == 0) return floorOnly();
    if (std::strcmp(argv[i], "--frame-side") == 0 && i + 4 < argc) {
      const WindowSize size{std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), 0};
      return frameSide(size, std::strcmp(argv[i + 3], "wayland") == 0, std::strcmp(argv[i + 4], "scale2") == 0);
    }
    if (std::strcmp(argv[i], "--guest-round") == 0 && i + 5 < argc) {
      const WindowSize size{std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), 0};
      // Counting the pixels asked to be written costs time of its own: only a round that reports
      // them (not a timed one, nor one under callgrind) counts them.
      if (i + 6 < argc && std::strcmp(argv[i + 6], "count-writes") == 0) gfx::DrawCounts::shared().countingWrites = true;
      return guestRound(size, VenuePorts{std::atoi(argv[i + 3]), std::atoi(argv[i + 4]), std::atoi(argv[i + 5])});
    }
    const bool roundsOnly = std::strcmp(argv[i], "--rounds-only") == 0;
    const bool timedOnly = std::strcmp(argv[i], "--frames-only") == 0;
    if (std::strcmp(argv[i], "--memory-only") == 0 || roundsOnly || timedOnly) {
      memoryOnly = !timedOnly;
      guestRoundsOnly = roundsOnly;
      framesOnly = timedOnly;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!memoryOnly) {
    registerAll();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::vector<double> own = reporter.cpuRuns(scrollName(false)), two = reporter.cpuRuns(scrollName(true));
    if (!own.empty() && !two.empty()) {
      std::vector<double> ratios;
      for (size_t i = 0; i < std::min(own.size(), two.size()); ++i)
        if (two[i] > 0) ratios.push_back(own[i] / two[i]);
      std::printf("The song list scrolling full screen on %s, CPU of the program a frame, window's scale / scale 2\n"
                  "(run by run):\n",
                  sizeName(kScrollSize).c_str());
      std::printf("  %s  (%.1f ms vs %.1f ms)\n", ratioWithSpread(ratios, kScrollSize.goal, kScrollRuns).c_str(),
                  median(own) * 1e3, median(two) * 1e3);
    }
    frameReport();
  }
  if ((!memoryOnly || guestRoundsOnly) && !framesOnly) guestRoundReport();
  if (!guestRoundsOnly && !framesOnly) memoryReport();
  benchmark::Shutdown();
  return 0;
}
