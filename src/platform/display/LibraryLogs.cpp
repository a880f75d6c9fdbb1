#include "platform/display/LibraryLogs.h"

#include <SDL.h>
#include <glib.h>

#include <string>

#include "platform/core/Log.h"

namespace display {

namespace {

void fromSDL(void*, int category, SDL_LogPriority priority, const char* message) {
  (void)category;
  const core::LogLevel level = priority >= SDL_LOG_PRIORITY_WARN ? core::LogLevel::Warning : core::LogLevel::Debug;
  core::logLine(level, std::string("SDL: ") + (message ? message : ""));
}

void fromGLib(const gchar* domain, GLogLevelFlags flags, const gchar* message, gpointer) {
  const bool warning = (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0;
  core::logLine(warning ? core::LogLevel::Warning : core::LogLevel::Debug,
                std::string(domain && *domain ? domain : "GLib") + ": " + (message ? message : ""));
}

}  // namespace

void routeLibraryLogs() {
  SDL_LogSetOutputFunction(fromSDL, nullptr);
  // SDL keeps all but its critical lines to itself unless asked: its warnings are worth a line.
  SDL_LogSetAllPriority(SDL_LOG_PRIORITY_WARN);
  // Every domain without a handler of its own: GLib's and its libraries'.
  g_log_set_default_handler(fromGLib, nullptr);
}

}  // namespace display
