/*
 * Lazily loads and caches three things: the PRRefresh bundle found in the main bundle, its 2x
 * arrow image, and a .lproj language bundle chosen from the user's first preferred language. All
 * three live in one process-wide struct behind one mutex, and every public function takes that
 * lock. refreshBundleLocked expects the caller to hold it, so the arrow and language lookups reuse
 * the cached bundle without locking twice. pr_resetRefreshResources clears all three, and the next
 * call loads them again.
 */
#include "widgets/feedback/BundlePRRefresh.h"

#include <mutex>

#include "platform/core/Bundle.h"
#include "platform/core/Locale.h"
#include "platform/gfx/Image.h"

namespace kt {
namespace {

struct Resources {
  std::mutex mutex;
  std::optional<core::Bundle> bundle;
  std::shared_ptr<gfx::Image> arrow;
  std::optional<core::Bundle> language;
};

Resources& resources() {
  // The struct is never deleted, so calls made while static objects are destroyed at exit still
  // find a live mutex.
  static Resources* r = new Resources;  // used until exit
  return *r;
}

// Caller holds r.mutex. When the path is not found, bundle stays empty and each later call
// searches again.
const core::Bundle* refreshBundleLocked(Resources& r) {
  if (!r.bundle) {
    if (auto path = core::Bundle::main().pathForResource("PRRefresh", "bundle")) r.bundle = core::Bundle::withPath(*path);
  }
  return r.bundle ? &*r.bundle : nullptr;
}

}  // namespace

const core::Bundle* pr_refreshBundle() {
  Resources& r = resources();
  std::lock_guard lock(r.mutex);
  return refreshBundleLocked(r);
}

std::shared_ptr<gfx::Image> pr_arrowImage() {
  Resources& r = resources();
  std::lock_guard lock(r.mutex);
  // A missing bundle or file leaves arrow unset, so later calls try again.
  if (!r.arrow) {
    const core::Bundle* bundle = refreshBundleLocked(r);
    auto path = bundle ? bundle->pathForResource("arrow@2x", gfx::Image::ArtworkExtension) : std::nullopt;
    if (path) r.arrow = gfx::Image::fromFile(*path, 2.0);
  }
  return r.arrow;
}

// Examples: "en-GB" gives "en", "zh-Hans-CN" gives "zh-Hans", "zh-TW" or plain "zh" gives
// "zh-Hant", and anything else, empty included, gives "en".
std::string pr_refreshLanguageFor(const std::string& preferredLanguage) {
  if (preferredLanguage.starts_with("en")) return "en";
  if (preferredLanguage.starts_with("zh")) {
    return preferredLanguage.find("Hans") != std::string::npos ? "zh-Hans" : "zh-Hant";
  }
  return "en";
}

std::string pr_localizedStringForKey(const std::string& key, const std::string& value) {
  // text is filled inside a block so the mutex is released before the main bundle's lookup.
  std::string text;
  {
    Resources& r = resources();
    std::lock_guard lock(r.mutex);
    // The language is chosen once, so a change in preferred languages is seen only after a reset.
    if (!r.language) {
      auto languages = core::preferredLanguages();
      std::string language = pr_refreshLanguageFor(languages.empty() ? "" : languages.front());
      const core::Bundle* bundle = refreshBundleLocked(r);
      auto path = bundle ? bundle->pathForResource(language, "lproj") : std::nullopt;
      if (path) r.language = core::Bundle::withPath(*path);
    }
    // Without a language bundle the fallback is value, or key when value is empty.
    text = r.language ? r.language->localizedString(key, value) : (value.empty() ? key : value);
  }
  // The program's own strings table wins.
  return core::Bundle::main().localizedString(key, text);
}

void pr_resetRefreshResources() {
  Resources& r = resources();
  std::lock_guard lock(r.mutex);
  r.bundle.reset();
  r.arrow.reset();
  r.language.reset();
}

}  // namespace kt
