/*
 * Resolves font names to installed families and builds immutable, shared Pango font objects whose
 * line metrics are measured once. resolve() tries the name as a family, then as a PostScript name,
 * then as "Family-Style", and falls back to the system family; each name's result is cached under
 * g_mutex. Font::make looks the full description up in FontCache and, when it is absent, builds
 * one with makeNew outside the cache lock. The cache keeps the kMostKept most recently asked for.
 * All measuring uses the calling thread's Pango context.
 */
#include "platform/gfx/Font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "platform/core/Log.h"
#include "platform/gfx/DrawCounts.h"

namespace gfx {

namespace {

// An empty family until resolved; found false means the system family stands in, keeping weight
// and italic.
struct Resolved {
  std::string family;
  int weight = 400;
  bool italic = false;
  bool found = false;
};

std::mutex g_mutex;  // guards the caches below and our fontconfig queries

// Drops spaces, hyphens and underscores and lower-cases the rest, so "DejaVu Sans" and
// "dejavu-sans" both become "dejavusans"; tolower takes the char as unsigned char to stay defined
// for non-ASCII bytes.
std::string normalised(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every installed family, by its name without spaces in lower case. Never destroyed, as the
// cache below: text is laid out on other threads while the process exits.
const std::map<std::string, std::string>& installedFamilies() {
  static const auto* families = new std::map<std::string, std::string>([] {
    std::map<std::string, std::string> out;
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    for (int i = 0; fs && i < fs->nfont; ++i) {
      FcChar8* family = nullptr;
      // A listed font can carry several family names (index n); each is indexed. When two
      // spellings normalise alike, emplace keeps the first.
      for (int n = 0; FcPatternGetString(fs->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
        out.emplace(normalised(reinterpret_cast<const char*>(family)), reinterpret_cast<const char*>(family));
    }
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return out;
  }());
  return *families;
}

// Only the first listed match is read; if it has no family, out is left untouched and false
// returned.
bool byPostScriptName(const std::string& name, Resolved& out) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* fs = FcFontList(nullptr, pat, os);
  bool found = false;
  if (fs && fs->nfont > 0) {
    FcChar8* family = nullptr;
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (FcPatternGetString(fs->fonts[0], FC_FAMILY, 0, &family) == FcResultMatch) {
      FcPatternGetInteger(fs->fonts[0], FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(fs->fonts[0], FC_SLANT, 0, &slant);
      out.family = reinterpret_cast<const char*>(family);
      // fontconfig's weight scale is converted to the OpenType one used everywhere else here
      // (FC_WEIGHT_BOLD gives 700).
      out.weight = FcWeightToOpenType(weight);
      // Oblique counts as italic too.
      out.italic = slant != FC_SLANT_ROMAN;
      found = true;
    }
  }
  if (fs) FcFontSetDestroy(fs);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return found;
}

// Weight and slant from a style name such as "Bold", "SemiboldItalic" or "LightOblique".
void parseStyle(const std::string& style, int& weight, bool& italic) {
  std::string s = normalised(style);
  italic = s.find("italic") != std::string::npos || s.find("oblique") != std::string::npos;
  // Order matters: compound words precede the words inside them, so "semibold" gives 600 before
  // "bold" could give 700, and "ultralight" 200 before "light" 300.
  static const std::pair<const char*, int> kWeights[] = {
      {"ultralight", 200}, {"extralight", 200}, {"semibold", 600}, {"demibold", 600},
      {"extrabold", 800},  {"ultrabold", 800},  {"thin", 100},     {"light", 300},
      {"medium", 500},     {"bold", 700},       {"heavy", 900},    {"black", 900},
  };
  // With no weight word the face is regular; "SemiboldItalic" gives weight 600, italic true.
  weight = 400;
  for (const auto& [word, w] : kWeights) {
    if (s.find(word) != std::string::npos) {
      weight = w;
      return;
    }
  }
}

Resolved resolve(const std::string& name) {
  static auto& cache = *new std::map<std::string, Resolved>;
  // The lock also serialises the fontconfig queries below.
  std::lock_guard<std::mutex> lock(g_mutex);
  // A repeated name returns the cached result, so a fallback is logged only the first time.
  if (auto it = cache.find(name); it != cache.end()) return it->second;

  Resolved r;
  const auto& families = installedFamilies();
  if (auto it = families.find(normalised(name)); it != families.end()) {
    r.family = it->second;
    r.found = true;
  } else if (byPostScriptName(name, r)) {
    r.found = true;
  } else {
    // Split at the last dash: "DejaVuSans-Bold" gives family "DejaVuSans" and style "Bold" (700);
    // with no dash the style is empty, so 400 and upright.
    std::string family = name, style;
    if (size_t dash = name.rfind('-'); dash != std::string::npos) {
      family = name.substr(0, dash);
      style = name.substr(dash + 1);
    }
    // Parsed before the family is checked, so the system face standing in keeps the requested
    // weight and slant.
    parseStyle(style, r.weight, r.italic);
    if (auto it = families.find(normalised(family)); it != families.end()) {
      r.family = it->second;
      r.found = true;
    }
  }
  if (!r.found) {
    r.family = Font::SystemFamily;
    KT_LOG("no font family for \"%s\"; the system font stands in", name.c_str());
  }
  cache.emplace(name, r);
  return r;
}

// Fonts made, by their description: a face at a size is made once and shared by every thread
// that lays text out (a font is immutable). Text fitted to a width asks for sizes without end,
// so the longest unused go past kMostKept. Never destroyed, as the caches above.
struct FontCache {
  // The requested name is part of the key, so two names resolving to one family are separate
  // entries; sizes are compared exactly.
  struct Key {
    std::string name, family;
    int weight;
    bool italic;
    double size;
    bool fallback;
    bool operator<(const Key& o) const {
      return std::tie(name, family, weight, italic, size, fallback) <
             std::tie(o.name, o.family, o.weight, o.italic, o.size, o.fallback);
    }
    // Used only to count distinct descriptions in `asked`; two descriptions with equal hashes
    // count once.
    size_t hash() const {
      size_t h = std::hash<std::string>()(name);
      for (size_t part : {std::hash<std::string>()(family), std::hash<int>()(weight), std::hash<double>()(size),
                          size_t(italic) * 2 + size_t(fallback)})
        h = h * 1000003 ^ part;
      return h;
    }
  };
  struct Entry {
    std::shared_ptr<const Font> font;
    // Points into `uses`; splicing keeps it valid.
    std::list<Key>::iterator use;
  };
  static constexpr size_t kMostKept = 256;
  std::mutex mutex;
  std::map<Key, Entry> fonts;
  std::list<Key> uses;  // most recently asked for first
  std::unordered_set<size_t> asked;  // a hash of every description asked for, for the count of them

  static FontCache& shared() {
    static auto* cache = new FontCache;
    return *cache;
  }
  // Called with the mutex held.
  std::shared_ptr<const Font> find(const Key& key) {
    auto it = fonts.find(key);
    if (it == fonts.end()) return nullptr;
    // Moves this key to the front without invalidating the iterator held in Entry::use.
    uses.splice(uses.begin(), uses, it->second.use);
    return it->second.font;
  }
  std::shared_ptr<const Font> insert(Key key, std::shared_ptr<const Font> font) {
    // A font another thread stored meanwhile is returned, and the caller's new one is released.
    if (auto found = find(key)) return found;
    uses.push_front(key);
    fonts.emplace(std::move(key), Entry{font, uses.begin()});
    // The new key is at the front, so the key evicted is the least recently asked for, never the
    // one just added.
    if (fonts.size() > kMostKept) {
      fonts.erase(uses.back());
      uses.pop_back();
    }
    return font;
  }
};

}  // namespace

PangoContext* Font::pangoContext() {
  struct Holder {
    PangoContext* context = nullptr;
    // Built on a thread's first call (thread_local) and unreferenced when that thread exits.
    Holder() {
      // Each thread has its own default font map, so layout can run on any thread.
      PangoFontMap* map = pango_cairo_font_map_get_default();
      context = pango_font_map_create_context(map);
      // 72 units per inch makes one point one device unit.
      pango_cairo_context_set_resolution(context, 72);
      cairo_font_options_t* options = cairo_font_options_create();
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
      cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
      pango_cairo_context_set_font_options(context, options);
      cairo_font_options_destroy(options);
      pango_context_set_round_glyph_positions(context, FALSE);
      // Tells Pango the text is simplified Chinese, which it uses when choosing fonts and glyph
      // forms.
      pango_context_set_language(context, pango_language_from_string("zh-cn"));
    }
    ~Holder() { g_object_unref(context); }
  };
  thread_local Holder holder;
  return holder.context;
}

std::shared_ptr<const Font> Font::make(std::string name, std::string family, int weight, bool italic, double size,
                                       bool fallback) {
  // Zero, negative, NaN or infinite sizes become systemFontSize() (14).
  if (!(size > 0 && std::isfinite(size))) size = systemFontSize();
  FontCache& cache = FontCache::shared();
  FontCache::Key key{name, family, weight, italic, size, fallback};
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (auto found = cache.find(key)) return found;
    // Counted once per distinct hash, even if the font is later evicted and made again.
    if (cache.asked.insert(key.hash()).second) DrawCounts::add(DrawCounts::shared().fontDescriptions, 1);
  }
  // Made outside the lock (Pango measures with the calling thread's context); a thread that made
  // the same description meanwhile wins, and this one is let go.
  auto made = makeNew(std::move(name), std::move(family), weight, italic, size, fallback);
  // The lock is taken again; the description may have been stored by another thread in between.
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.insert(std::move(key), std::move(made));
}

std::shared_ptr<const Font> Font::makeNew(std::string name, std::string family, int weight, bool italic, double size,
                                          bool fallback) {
  DrawCounts::add(DrawCounts::shared().fontsMade, 1);
  std::shared_ptr<Font> f(new Font());
  f->m_name = std::move(name);
  f->m_family = std::move(family);
  f->m_weight = weight;
  f->m_italic = italic;
  f->m_fallback = fallback;
  f->m_size = size;

  f->m_description = pango_font_description_new();
  pango_font_description_set_family(f->m_description, f->m_family.c_str());
  pango_font_description_set_weight(f->m_description, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(f->m_description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // Absolute size in Pango units: 14 points is 14 * PANGO_SCALE.
  pango_font_description_set_absolute_size(f->m_description, f->m_size * PANGO_SCALE);

  // Line metrics as a layout lays out one line.
  PangoLayout* layout = pango_layout_new(pangoContext());
  pango_layout_set_font_description(layout, f->m_description);
  // Empty text still lays out one line, giving that line's extents.
  pango_layout_set_text(layout, "", 0);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  // The baseline is measured down from the line's top. With baseline 16 and line height 20,
  // ascender is 16 and descender -4.
  double baseline = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  f->m_lineHeight = double(logical.height) / PANGO_SCALE;
  f->m_ascender = baseline;
  f->m_descender = baseline - f->m_lineHeight;
  g_object_unref(layout);

  PangoFontMetrics* metrics = pango_context_get_metrics(pangoContext(), f->m_description, nullptr);
  double height = double(pango_font_metrics_get_height(metrics)) / PANGO_SCALE;
  // Clamped so a face whose metrics height is under the laid-out line never gets negative leading.
  f->m_leading = std::max(0.0, height - f->m_lineHeight);
  pango_font_metrics_unref(metrics);
  return f;
}

std::shared_ptr<const Font> Font::systemFont(double pointSize) {
  return make(SystemFamily, SystemFamily, 400, false, pointSize, false);
}

std::shared_ptr<const Font> Font::boldSystemFont(double pointSize) {
  return make(SystemFamily, SystemFamily, 700, false, pointSize, false);
}

std::shared_ptr<const Font> Font::font(const std::string& name, double pointSize) {
  Resolved r = resolve(name);
  // A name that matched nothing is marked as fallback.
  return make(name, r.family, r.weight, r.italic, pointSize, !r.found);
}

std::shared_ptr<const Font> Font::withSize(double pointSize) const {
  // Reuses the resolved family and style, so resolve() is not run again.
  return make(m_name, m_family, m_weight, m_italic, pointSize, m_fallback);
}

Font::~Font() {
  // The description is owned by this font.
  if (m_description) pango_font_description_free(m_description);
}

}  // namespace gfx
