// The libraries' own log calls reach the program's log, named and at the program's levels.
#include "platform/display/LibraryLogs.h"

#include <SDL.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Log.h"

namespace {

// SDL's warnings and GLib's, from any domain, come as warning lines naming their library; their
// notes as debug lines. Written to standard error by the libraries themselves, they had no head.
TEST(LibraryLogsTest, SdlAndGLibLinesComeIntoTheLogAtItsLevels) {
  display::routeLibraryLogs();
  std::vector<core::LogEntry> lines;
  const core::LogSink previous = core::setLogSink([&](const core::LogEntry& e) { lines.push_back(e); });
  SDL_LogWarn(SDL_LOG_CATEGORY_VIDEO, "no %s", "mode");
  SDL_LogSetPriority(SDL_LOG_CATEGORY_VIDEO, SDL_LOG_PRIORITY_DEBUG);
  SDL_LogDebug(SDL_LOG_CATEGORY_VIDEO, "a note");
  g_log("GLib-GIO", G_LOG_LEVEL_WARNING, "no %s", "bus");
  g_log("GStreamer", G_LOG_LEVEL_MESSAGE, "a message");
  core::setLogSink(previous);
  ASSERT_EQ(lines.size(), 4u);
  const std::pair<core::LogLevel, std::string> expected[] = {{core::LogLevel::Warning, "SDL: no mode"},
                                                             {core::LogLevel::Debug, "SDL: a note"},
                                                             {core::LogLevel::Warning, "GLib-GIO: no bus"},
                                                             {core::LogLevel::Debug, "GStreamer: a message"}};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].level, expected[i].first) << lines[i].text;
    EXPECT_EQ(lines[i].text, expected[i].second);
  }
}

}  // namespace
