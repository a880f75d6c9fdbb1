/*
 * Connects litehtml to Pango text shaping and a gfx::Context so that HTML pages can be parsed,
 * laid out and drawn. The caller sets the page address, fetched style sheets and pictures, then
 * calls createDocument. While litehtml parses, it calls import_css and load_image, which record
 * addresses not yet fetched: takeMissingStyleSheets hands out missing sheets, and the
 * pictureNeeded callback reports missing pictures. Fonts reach litehtml as opaque HtmlFont handles
 * that cache shaped words. draw sets the current context and clip for one document.draw call, and
 * every drawing callback acts only on that context. Each sheet's selector cost is estimated from
 * the page's depth and element count, and a sheet that pushes the total past MaxSelectorWork is
 * dropped.
 */
#include "platform/ui/HtmlDocumentContainer.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/gfx/Context.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/core/Log.h"
#include "platform/gfx/Path.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WebView.h"

namespace ui {

namespace {

// The styles every page starts from: block and list elements, headings, emphasis, links, pre,
// tables. Scripts, forms and plug-ins are not run, so their elements take no room.
constexpr const char* MasterStyleSheet = R"css(
html, body, div, p, section, article, header, footer, nav, main, aside, figure, figcaption,
address, blockquote, center, dl, dt, dd, form, fieldset, h1, h2, h3, h4, h5, h6, hr, ol, ul, pre,
legend, details, summary { display: block; }
head, script, style, title, meta, link, base, template, object, embed, applet, iframe, frame,
frameset, noembed, input, select, textarea, button, option, video, audio, canvas, param, source,
track, area, map, dialog { display: none; }
html { color: black; }
body { margin: 8px; line-height: 1.4; }
p, dl, blockquote, figure, pre { margin: 1em 0; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: 0.67em; margin: 2.33em 0; font-weight: bold; }
ul, ol { margin: 1em 0; padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul { list-style-type: circle; margin: 0; }
ul ul ul { list-style-type: square; }
ol ol, ol ul, ul ol { margin: 0; }
li { display: list-item; }
hr { margin: 0.5em 0; border-top: 1px solid #a0a0a0; height: 0; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a:link, a[href] { color: #0b57d0; text-decoration: underline; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { white-space: pre; }
small { font-size: smaller; }
big { font-size: larger; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
center { text-align: center; }
img { display: inline-block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; padding: 1px; vertical-align: inherit; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
)css";

// Returned from get_default_font_size as the base size that relative font sizes start from.
constexpr int DefaultFontSize = 16;
// Sizes outside these bounds are taken to the nearest (a page can ask for any size).
constexpr int MinimumFontSize = 1;
constexpr int MaximumFontSize = 512;

// Built on first use and shared by every document, so the master sheet is parsed only once. The
// context is never deleted, so the returned reference stays valid for the rest of the program.
litehtml::context& masterContext() {
  static litehtml::context* context = [] {
    auto* c = new litehtml::context();
    c->load_master_stylesheet(MasterStyleSheet);
    return c;
  }();
  return *context;
}

// Pango measures in units of 1/PANGO_SCALE (1024), so 16384 units come to 16.0.
double toPoints(int pangoUnits) { return double(pangoUnits) / PANGO_SCALE; }

// Only these five ASCII bytes count as space, so bytes of a UTF-8 sequence never match and
// non-ASCII spaces are kept.
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Returns a view into the caller's buffer, so it is valid only while that buffer lives. A string
// of spaces alone becomes empty.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Each byte is cast through unsigned char so that the high bytes of UTF-8 text are valid arguments
// to std::tolower.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Maps each 0–255 channel onto 0–1, so 128 becomes about 0.502.
gfx::Color colorOf(const litehtml::web_color& c) {
  return gfx::Color(c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

gfx::Rect rectOf(const litehtml::position& p) { return gfx::Rect(p.x, p.y, p.width, p.height); }

// The corners run top-left, top-right, bottom-right, bottom-left, each as its x radius and then
// its y radius.
gfx::CornerRadii radiiOf(const litehtml::border_radiuses& r) {
  return {{double(r.top_left_x), double(r.top_left_y)},
          {double(r.top_right_x), double(r.top_right_y)},
          {double(r.bottom_right_x), double(r.bottom_right_y)},
          {double(r.bottom_left_x), double(r.bottom_left_y)}};
}

// True if any of the eight radii is non-zero.
bool hasRadius(const litehtml::border_radiuses& r) {
  return r.top_left_x || r.top_left_y || r.top_right_x || r.top_right_y || r.bottom_right_x || r.bottom_right_y ||
         r.bottom_left_x || r.bottom_left_y;
}

// Builds a plain rectangle when every radius is zero, which avoids building rounded corners of
// size zero.
gfx::Path boxPath(const gfx::Rect& r, const litehtml::border_radiuses& radius) {
  return hasRadius(radius) ? gfx::Path::roundedRect(r, radiiOf(radius)) : gfx::Path::rect(r);
}

// Width, alpha and style all have to pass, so a zero-width border or a transparent one is skipped
// before any path is built.
bool isVisibleBorder(const litehtml::border& b) {
  return b.width > 0 && b.color.alpha > 0 && b.style != litehtml::border_style_none &&
         b.style != litehtml::border_style_hidden;
}

}  // namespace

// Owns its Pango description and measuring layout, and every cached word layout. litehtml holds it
// as a handle from create_font, and delete_font frees it.
struct HtmlDocumentContainer::HtmlFont {
  PangoFontDescription* description = nullptr;
  PangoLayout* layout = nullptr;
  // The litehtml decoration bits passed to create_font; draw_text reads them to decide which lines
  // to draw.
  unsigned decoration = 0;
  double size = 0;
  double ascent = 0;
  double height = 0;
  double underlinePosition = 0;  // below the baseline
  double underlineThickness = 1;
  double strikethroughPosition = 0;  // above the baseline
  double strikethroughThickness = 1;
  // A word as laid out: litehtml measures each word on every layout and draws it word by word,
  // so its shaped text is kept (up to a bound; words beyond it are shaped again each time).
  struct Word {
    int width = 0;
    PangoLayout* layout = nullptr;
  };
  std::unordered_map<std::string, Word> words;
  // Caps how many words get their own layout. The map itself keeps growing past the cap, but those
  // later entries hold only a width.
  static constexpr size_t MaxShapedWords = 4096;

  // On first sight, try_emplace adds an empty entry. Within the cap the word gets its own layout.
  // Past the cap it is measured in the shared layout, and its layout stays null, so draw_text
  // shapes it again each time.
  const Word& word(const char* text) {
    auto [it, inserted] = words.try_emplace(text);
    if (inserted) {
      PangoLayout* l = layout;
      if (words.size() <= MaxShapedWords) {
        l = it->second.layout = pango_layout_new(gfx::Font::pangoContext());
        pango_layout_set_font_description(l, description);
      }
      pango_layout_set_text(l, text, -1);
      PangoRectangle logical;
      pango_layout_get_extents(l, nullptr, &logical);
      // The width is rounded up so that litehtml's whole-number layout never gives a word less
      // room than its glyphs need. For example, 10.2 becomes 11.
      it->second.width = int(std::ceil(toPoints(logical.width)));
    }
    return it->second;
  }

  // Releases every cached word layout, then the shared layout and the description. Entries past
  // the cap have no layout and are skipped.
  ~HtmlFont() {
    for (auto& [text, w] : words) {
      if (w.layout) g_object_unref(w.layout);
    }
    if (layout) g_object_unref(layout);
    if (description) pango_font_description_free(description);
  }
};

// Until setPageShape is called, sheets are priced as if the page had WebView's largest allowed
// depth and element count.
HtmlDocumentContainer::HtmlDocumentContainer()
    : m_pageDepth(WebView::MaxNestingDepth), m_pageElements(WebView::MaxElements) {}

HtmlDocumentContainer::~HtmlDocumentContainer() = default;

// The page address is kept apart from the base so that createDocument can restore it after a
// <base> tag has changed m_baseURL.
void HtmlDocumentContainer::setPageURL(std::optional<net::URL> url) {
  m_pageURL = url;
  m_baseURL = std::move(url);
}

std::shared_ptr<litehtml::document> HtmlDocumentContainer::createDocument(const std::string& html) {
  // Each parse starts from the page's own address; a <base> in it sets the base again.
  m_baseURL = m_pageURL;
  m_caption.clear();
  // litehtml calls back into this object (import_css, set_base_url, set_caption, create_font)
  // during this call, so the resets above must come first.
  return litehtml::document::createFromUTF8(html.c_str(), this, &masterContext());
}

// A sheet past the cap is dropped whole rather than cut down to its cheaper rules: cutting means
// reading the sheet's blocks exactly as litehtml does, or a misread brace changes what the rest
// means; and a page styled by half its sheet can show worse than one without it.
void HtmlDocumentContainer::setStyleSheet(const net::URL& url, std::string text) {
  // The cost is estimated against the current page shape, so setPageShape should come first.
  const uint64_t work = selectorWork(text, m_pageDepth, m_pageElements);
  // One budget is shared by the page's own styles, the sheets already accepted and this one. A
  // rejected sheet adds nothing to m_sheetSelectorWork.
  if (m_ownSelectorWork + m_sheetSelectorWork + work > MaxSelectorWork) {
    KT_LOG_WARN("a style sheet from %s is left out: its selectors would take too long to match",
                url.host().value_or("-").c_str());
    text.clear();
  } else {
    m_sheetSelectorWork += work;
  }
  // A rejected sheet is still stored, with empty text, under the same key that import_css looks
  // up. import_css then returns an empty sheet instead of listing the address as missing again.
  m_sheets[url.absoluteString()] = std::move(text);
}

// Walks the rendered tree and returns the greatest number of nested tables, counting the tables
// litehtml builds around stray table parts. An explicit stack is used, so a deep page does not
// deepen the call stack.
size_t HtmlDocumentContainer::tableNesting(litehtml::document& document) {
  using D = litehtml::style_display;
  auto isTable = [](D d) { return d == litehtml::display_table || d == litehtml::display_inline_table; };
  auto isRowGroup = [](D d) {
    return d == litehtml::display_table_row_group || d == litehtml::display_table_header_group ||
           d == litehtml::display_table_footer_group;
  };
  // Whether a box of this display needs a table made around it inside a parent of that display.
  auto opensTable = [&](D d, std::optional<D> parent) {
    // A table or inline table always opens a new level.
    if (isTable(d)) return true;
    const bool inTable = parent && isTable(*parent);
    // A cell opens a table unless its parent is a row. A td directly inside a div therefore adds
    // one level.
    if (d == litehtml::display_table_cell) return !parent || *parent != litehtml::display_table_row;
    // A row opens a table unless it sits directly in a table or in a row group.
    if (d == litehtml::display_table_row) return !inTable && !(parent && isRowGroup(*parent));
    if (isRowGroup(d) || d == litehtml::display_table_caption || d == litehtml::display_table_column_group) {
      return !inTable;
    }
    // A column opens a table unless it sits in a table or a column group.
    if (d == litehtml::display_table_column) {
      return !inTable && !(parent && *parent == litehtml::display_table_column_group);
    }
    return false;
  };
  size_t deepest = 0;
  struct Pending {
    litehtml::element::ptr element;
    std::optional<D> parent;
    size_t tables;
  };
  // The root has no parent display, so a root that is a table part counts as opening a table.
  std::vector<Pending> pending{{document.root(), std::nullopt, 0}};
  while (!pending.empty()) {
    Pending p = std::move(pending.back());
    pending.pop_back();
    if (!p.element) continue;
    const D display = p.element->get_display();
    // A display:none subtree is skipped whole, and its children are never pushed.
    if (display == litehtml::display_none) continue;
    const size_t tables = p.tables + (opensTable(display, p.parent) ? 1 : 0);
    deepest = std::max(deepest, tables);
    // Children are pushed in reverse so they pop in document order. Each child carries this
    // element's display as its parent's display, together with the running table count.
    for (size_t i = p.element->get_children_count(); i-- > 0;) pending.push_back({p.element->get_child(int(i)), display, tables});
  }
  return deepest;
}

// Sheets already priced keep their earlier cost, because only sheets passed to setStyleSheet
// afterwards use these values.
void HtmlDocumentContainer::setPageShape(size_t depth, size_t elements, uint64_t ownSelectorWork) {
  m_pageDepth = depth;
  m_pageElements = elements;
  m_ownSelectorWork = ownSelectorWork;
}

namespace {

// The work of one selector (no commas), as selectorWork counts it.
double complexSelectorWork(std::string_view selector, double depth, double elements) {
  // Counts descendant steps (a space between two compounds) and sibling steps ('+', '~' and the
  // nth, child and of-type pseudo-classes).
  size_t descendants = 0, siblings = 0;
  bool compound = false, space = false;
  for (size_t i = 0; i < selector.size(); ++i) {
    const char c = selector[i];
    // Moves i to the closing ']', or to the end, skipping escaped characters and brackets inside
    // quotes. c stays '[', so it falls through and marks a compound.
    if (c == '[') {
      // An attribute test, quoted values and all, is part of its compound.
      char quote = 0;
      while (++i < selector.size() && (quote || selector[i] != ']')) {
        if (selector[i] == '\\') ++i;
        else if (quote && selector[i] == quote) quote = 0;
        else if (!quote && (selector[i] == '"' || selector[i] == '\'')) quote = selector[i];
      }
    }
    // A space is a pending descendant step only after a compound. In "div p", the space before p
    // counts as one step.
    if (isAsciiSpace(c)) {
      space = compound;
      continue;
    }
    // '>' and the others clear the pending space, so "div > p" has no descendant step. '(' starts
    // a new compound run, and ')' closes one.
    if (c == '>' || c == '+' || c == '~' || c == '(' || c == ')') {
      if (c == '+' || c == '~') ++siblings;
      // An argument starts afresh; the space after it, or around a combinator, is no step.
      compound = c == ')';
      space = false;
      continue;
    }
    // A pending space followed by the start of a new compound becomes one descendant step.
    if (space) ++descendants;
    space = false;
    compound = true;
    // The pseudo-class name is read as letters, digits and '-', then lowercased. ":nth-child(2)"
    // and ":first-child" each add a sibling step, and ":hover" adds none.
    if (c == ':') {
      size_t end = i + 1;
      while (end < selector.size() && (std::isalnum(static_cast<unsigned char>(selector[end])) || selector[end] == '-')) ++end;
      const std::string name = lower(selector.substr(i + 1, end - i - 1));
      if (name.find("nth") != std::string::npos || name.find("child") != std::string::npos ||
          name.find("of-type") != std::string::npos) {
        ++siblings;
      }
    }
  }
  // Cost is elements × C(depth, descendants) × elements^siblings. For example, depth 10, 1000
  // elements and "ul li a" (two descendant steps) give 1000·10/1 = 10000, then ·9/2 = 45000.
  // Descendant steps beyond depth add nothing more.
  double work = elements;
  for (size_t k = 1; k <= descendants && double(k) <= depth; ++k) work = work * (depth - double(k) + 1) / double(k);
  // Each sibling step multiplies by the element count, so "li + li" on 1000 elements costs 1000 ×
  // 1000 = 1e6.
  for (size_t k = 0; k < siblings; ++k) work *= elements;
  return work;
}

}  // namespace

uint64_t HtmlDocumentContainer::selectorWork(std::string_view css, size_t depth, size_t elements) {
  // The element count is raised to at least 1 so that a page with no elements still gives a
  // non-zero base cost.
  const double d = double(depth), e = double(std::max<size_t>(elements, 1));
  double work = 0;
  // The text before each "{", less at-rules' own, is a selector list; declarations end at ";"
  // or "}". Comments and quoted strings are read past.
  std::string prelude;
  // Splits the prelude on commas at depth 0 (outside parentheses and brackets) and adds each
  // selector's cost. Preludes that start with '@' are skipped, but the rules inside an @media
  // block are still counted, because each one brings its own '{'.
  auto addList = [&] {
    std::string_view list = trimmed(prelude);
    if (!list.empty() && list.front() != '@') {
      int nesting = 0;
      size_t start = 0;
      // i runs up to size() so that the part after the last comma counts too. "h1, h2" adds "h1"
      // and " h2".
      for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && (list[i] == '(' || list[i] == '[')) ++nesting;
        if (i < list.size() && (list[i] == ')' || list[i] == ']')) nesting = std::max(0, nesting - 1);
        if (i == list.size() || (list[i] == ',' && nesting == 0)) {
          work += complexSelectorWork(list.substr(start, i - start), d, e);
          start = i + 1;
        }
      }
    }
    prelude.clear();
  };
  // Stops once the total passes MaxSelectorWork, because the caller only compares the result with
  // that bound.
  for (size_t i = 0; i < css.size() && work <= double(MaxSelectorWork); ++i) {
    const char c = css[i];
    // A comment becomes one space. An unclosed comment ends the scan.
    if (css.substr(i, 2) == "/*") {
      size_t end = css.find("*/", i + 2);
      i = end == std::string_view::npos ? css.size() : end + 1;
      prelude += ' ';
    } else if (c == '"' || c == '\'') {
      size_t end = i + 1;
      while (end < css.size() && css[end] != c) end += css[end] == '\\' ? 2 : 1;
      prelude.append(css.substr(i, std::min(end, css.size() - 1) - i + 1));
      i = end;
    } else if (c == '\\') {
      prelude.append(css.substr(i, 2));
      ++i;
    } else if (c == '{') {
      addList();
    } else if (c == '}' || c == ';') {
      prelude.clear();
    } else {
      prelude += c;
    }
  }
  // The cost is clamped before conversion, because a double beyond uint64_t's range cannot be
  // converted.
  return work >= 1e18 ? uint64_t(1e18) : uint64_t(work);
}

// The swap hands over the list and leaves it empty. m_missingSeen is not cleared here, so an
// address already reported is not reported again.
std::vector<net::URL> HtmlDocumentContainer::takeMissingStyleSheets() {
  std::vector<net::URL> out;
  out.swap(m_missingSheets);
  return out;
}

// Replaces the null placeholder left by load_image, under the same absolute-string key that
// pictureFor looks up.
void HtmlDocumentContainer::setPicture(const net::URL& url, std::shared_ptr<const gfx::Image> image) {
  m_pictures[url.absoluteString()] = std::move(image);
}

void HtmlDocumentContainer::draw(litehtml::document& document, gfx::Context& context, gfx::Point origin,
                                 const gfx::Rect& clip) {
  // Recorded so that contextOf accepts only this context and draw_background can paint the root
  // over the whole clip.
  m_context = &context;
  m_drawClip = clip;
  m_clipDepth = 0;
  context.save();
  // The clip is widened to whole units, plus one, so that partly covered edges still get drawn. x
  // 10.5 with width 20.2 becomes x 10 with width 22.
  litehtml::position where(int(std::floor(clip.x())), int(std::floor(clip.y())), int(std::ceil(clip.width())) + 1,
                           int(std::ceil(clip.height())) + 1);
  context.translate(origin.x, origin.y);
  // The context is passed as litehtml's hdc handle and comes back through contextOf. The document
  // is drawn at 0,0 because the translate above already moved it to origin.
  document.draw(reinterpret_cast<litehtml::uint_ptr>(&context), 0, 0, &where);
  while (m_clipDepth > 0) del_clip();
  context.restore();
  // Cleared so that drawing callbacks made outside draw do nothing.
  m_context = nullptr;
}

gfx::Context* HtmlDocumentContainer::contextOf(litehtml::uint_ptr hdc) const {
  // Only the context being drawn into is ever handed to the document.
  auto* context = reinterpret_cast<gfx::Context*>(hdc);
  return context && context == m_context ? context : nullptr;
}

// ---- Addresses ----

std::string HtmlDocumentContainer::styleSheetAddress(std::string_view text) {
  // Strips a url(...) wrapper and then one pair of matching quotes. ` url( "a.css" ) ` becomes
  // `a.css`, and `"b.css"` becomes `b.css`.
  std::string_view s = trimmed(text);
  if (s.size() >= 4 && lower(s.substr(0, 4)) == "url(") {
    s.remove_prefix(4);
    if (size_t close = s.rfind(')'); close != std::string_view::npos) s = s.substr(0, close);
    s = trimmed(s);
  }
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s = trimmed(s.substr(1, s.size() - 2));
  }
  return std::string(s);
}

std::optional<net::URL> HtmlDocumentContainer::resolveAddress(std::string_view text,
                                                              const std::optional<net::URL>& base) {
  // After the ends are trimmed, tabs and line breaks inside the text are dropped.
  std::string cleaned;
  for (char c : trimmed(text)) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  // "%" that does not start an escape stands for itself.
  std::string escaped;
  // A '%' not followed by two hex digits becomes "%25". "50%off" becomes "50%25off", while "%20"
  // is left as it is.
  for (size_t i = 0; i < cleaned.size(); ++i) {
    bool escape = cleaned[i] == '%' && (i + 2 >= cleaned.size() || !std::isxdigit(static_cast<unsigned char>(cleaned[i + 1])) ||
                                        !std::isxdigit(static_cast<unsigned char>(cleaned[i + 2])));
    escaped += escape ? std::string("%25") : std::string(1, cleaned[i]);
  }
  escaped = net::escapeForURL(escaped);
  // With a base, the text is resolved against it. Without one, the text is parsed on its own.
  if (base) return net::URL::fromString(escaped, *base);
  return net::URL::fromString(escaped);
}

std::optional<net::URL> HtmlDocumentContainer::addressOf(std::string_view text, const char* base) const {
  // A non-empty base from litehtml is used if it parses. Otherwise the page's current base is
  // used.
  std::optional<net::URL> baseURL = m_baseURL;
  if (base && *base) {
    if (auto b = net::URL::fromString(base)) baseURL = b;
  }
  return resolveAddress(text, baseURL);
}

// Returns null when the address does not resolve, was never requested, or still holds load_image's
// null placeholder.
std::shared_ptr<const gfx::Image> HtmlDocumentContainer::pictureFor(std::string_view src, const char* base) const {
  auto url = addressOf(src, base);
  if (!url) return nullptr;
  auto it = m_pictures.find(url->absoluteString());
  return it == m_pictures.end() ? nullptr : it->second;
}

// ---- Fonts and text ----

std::vector<std::string> HtmlDocumentContainer::fontFamilies(std::string_view list) {
  // Splits on commas, strips matching quotes (repeatedly), drops empty names, and maps generic
  // names onto the system family. `"Helvetica Neue", serif, ui-monospace` gives Helvetica Neue,
  // SystemFamily and monospace.
  std::vector<std::string> out;
  size_t start = 0;
  // The loop ends at the break after the last name, and `<=` lets an empty list still run once.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string_view name = trimmed(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    while (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
      name = trimmed(name.substr(1, name.size() - 2));
    }
    if (!name.empty()) {
      std::string key = lower(name);
      if (key == "sans-serif" || key == "serif" || key == "system-ui" || key == "-apple-system" || key == "cursive" ||
          key == "fantasy" || key == "ui-sans-serif" || key == "ui-serif") {
        out.emplace_back(gfx::Font::SystemFamily);
      } else if (key == "ui-monospace") {
        out.emplace_back("monospace");
      } else {
        out.emplace_back(name);
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

litehtml::uint_ptr HtmlDocumentContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                                      litehtml::font_style italic, unsigned int decoration,
                                                      litehtml::font_metrics* fm) {
  // Released at the end as a raw handle, which litehtml owns until delete_font.
  auto font = std::make_unique<HtmlFont>();
  font->decoration = decoration;
  // A size of 0 becomes 1, and 2000 becomes 512.
  font->size = std::clamp(size, MinimumFontSize, MaximumFontSize);
  // The page's families first, then the system face for whatever they lack (Chinese, mostly).
  std::string families;
  for (const std::string& f : fontFamilies(faceName ? faceName : "")) {
    // Pango reads the list on commas.
    if (f.find(',') != std::string::npos) continue;
    families += f + ",";
  }
  // The system family is always last, so any glyph the page's families lack falls back to it.
  families += gfx::Font::SystemFamily;
  font->description = pango_font_description_new();
  pango_font_description_set_family(font->description, families.c_str());
  // PangoWeight values are numeric weights, so CSS weights map directly once kept within 100–1000.
  pango_font_description_set_weight(font->description, static_cast<PangoWeight>(std::clamp(weight, 100, 1000)));
  pango_font_description_set_style(font->description,
                                   italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(font->description, font->size * PANGO_SCALE);

  PangoContext* pango = gfx::Font::pangoContext();
  font->layout = pango_layout_new(pango);
  pango_layout_set_font_description(font->layout, font->description);
  // The sample "x" gives the baseline for the ascent and its ink top for the x-height.
  pango_layout_set_text(font->layout, "x", 1);
  PangoRectangle ink, logical;
  pango_layout_get_extents(font->layout, &ink, &logical);
  font->ascent = toPoints(pango_layout_get_baseline(font->layout));
  font->height = toPoints(logical.height);
  const double xHeight = font->ascent - toPoints(ink.y);  // from the baseline up to the top of "x"

  PangoFontMetrics* metrics = pango_context_get_metrics(pango, font->description, nullptr);
  // Pango gives the underline position as a distance above the baseline, so it is negated to store
  // a distance below the baseline. Both thicknesses are at least 1.
  font->underlinePosition = -toPoints(pango_font_metrics_get_underline_position(metrics));
  font->underlineThickness = std::max(1.0, toPoints(pango_font_metrics_get_underline_thickness(metrics)));
  font->strikethroughPosition = toPoints(pango_font_metrics_get_strikethrough_position(metrics));
  font->strikethroughThickness = std::max(1.0, toPoints(pango_font_metrics_get_strikethrough_thickness(metrics)));
  pango_font_metrics_unref(metrics);

  if (fm) {
    fm->ascent = int(std::lround(font->ascent));
    // The height is at least 1. The descent is taken as the remainder, so the ascent plus the
    // descent always equals the rounded height.
    fm->height = std::max(1, int(std::lround(font->height)));
    fm->descent = fm->height - fm->ascent;
    fm->x_height = std::max(1, int(std::lround(std::max(0.0, xHeight))));
    // With any line decoration, spaces are drawn too, and draw_text then draws the lines under
    // runs of spaces.
    fm->draw_spaces = (decoration & (litehtml::font_decoration_underline | litehtml::font_decoration_linethrough |
                                     litehtml::font_decoration_overline)) != 0;
  }
  return reinterpret_cast<litehtml::uint_ptr>(font.release());
}

void HtmlDocumentContainer::delete_font(litehtml::uint_ptr hFont) { delete reinterpret_cast<HtmlFont*>(hFont); }

int HtmlDocumentContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
  auto* font = reinterpret_cast<HtmlFont*>(hFont);
  // Null or empty text measures 0 and is not added to the cache.
  if (!font || !text || !*text) return 0;
  return font->word(text).width;
}

void HtmlDocumentContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                                      litehtml::web_color color, const litehtml::position& pos) {
  gfx::Context* context = contextOf(hdc);
  auto* font = reinterpret_cast<HtmlFont*>(hFont);
  // An hdc other than the context being drawn, or fully transparent text, draws nothing.
  if (!context || !font || !text || color.alpha == 0) return;
  std::string_view t(text);
  // A run of spaces alone draws only its decoration lines, and with no lines it returns early.
  bool blank = std::all_of(t.begin(), t.end(), isAsciiSpace);
  unsigned lines = font->decoration & (litehtml::font_decoration_underline | litehtml::font_decoration_linethrough |
                                       litehtml::font_decoration_overline);
  if (blank && !lines) return;
  const double x = pos.x, top = pos.y;
  const double baseline = top + font->ascent;
  const gfx::Color c = colorOf(color);
  // The area given to drawCustom reaches one font size beyond the word on the left, top and
  // bottom, and two beyond on the right. A 16-unit font and a 40×19 word at (100, 50) give (84,
  // 34, 88, 51).
  gfx::Rect bounds(x - font->size, top - font->size, pos.width + 3 * font->size, pos.height + 2 * font->size);
  context->drawCustom(
      [&](cairo_t* cr) {
        cairo_set_source_rgba(cr, c.r(), c.g(), c.b(), c.a());
        if (!blank) {
          // Uses the word's cached layout when it has one. A word past the cap is shaped again in
          // the shared layout.
          PangoLayout* layout = font->word(text).layout;
          if (!layout) {
            layout = font->layout;
            pango_layout_set_text(layout, text, -1);
          }
          // pango_cairo_show_layout draws from the layout's top-left corner, so the pen starts at
          // the top, not at the baseline.
          cairo_move_to(cr, x, top);
          pango_cairo_show_layout(cr, layout);
        }
        auto line = [&](double y, double thickness) {
          cairo_rectangle(cr, x, y, pos.width, thickness);
          cairo_fill(cr);
        };
        // The underline sits below the baseline and the strikethrough above it. The overline is
        // drawn at the top, using the underline thickness.
        if (lines & litehtml::font_decoration_underline) line(baseline + font->underlinePosition, font->underlineThickness);
        if (lines & litehtml::font_decoration_linethrough) {
          line(baseline - font->strikethroughPosition, font->strikethroughThickness);
        }
        if (lines & litehtml::font_decoration_overline) line(top, font->underlineThickness);
      },
      bounds);
}

// 96 units per 72 points, so 12pt becomes 16.
int HtmlDocumentContainer::pt_to_px(int pt) const { return int(std::lround(pt * 96.0 / 72.0)); }

int HtmlDocumentContainer::get_default_font_size() const { return DefaultFontSize; }

const litehtml::tchar_t* HtmlDocumentContainer::get_default_font_name() const { return gfx::Font::SystemFamily; }

void HtmlDocumentContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
  // Text that is empty or not valid UTF-8 is left unchanged.
  if (text.empty() || !g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return;
  gchar* changed = nullptr;
  switch (tt) {
    case litehtml::text_transform_uppercase: changed = g_utf8_strup(text.data(), gssize(text.size())); break;
    case litehtml::text_transform_lowercase: changed = g_utf8_strdown(text.data(), gssize(text.size())); break;
    case litehtml::text_transform_capitalize: {
      // Capitalize uppercases only the first character of the text it is given, so "élan" becomes
      // "Élan".
      const char* second = g_utf8_next_char(text.data());
      size_t firstLength = size_t(second - text.data());
      gchar* first = g_utf8_strup(text.data(), gssize(firstLength));
      text = std::string(first) + text.substr(firstLength);
      g_free(first);
      return;
    }
    default: return;
  }
  if (changed) {
    text = changed;
    g_free(changed);
  }
}

// ---- Pictures, backgrounds, borders, markers ----

void HtmlDocumentContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
  // Only http and https addresses are requested. The null placeholder makes pictureNeeded fire
  // once per address, and pictureFor returns null until setPicture fills it.
  if (!src || !*src) return;
  auto url = addressOf(src, baseurl);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return;
  auto [it, inserted] = m_pictures.try_emplace(url->absoluteString(), nullptr);
  if (inserted && m_callbacks.pictureNeeded) m_callbacks.pictureNeeded(*url);
}

void HtmlDocumentContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                           litehtml::size& sz) {
  // A picture that has not arrived measures 0×0. Once it has, its size is rounded to whole units.
  sz.width = sz.height = 0;
  if (!src) return;
  if (auto image = pictureFor(src, baseurl)) {
    gfx::Size s = image->size();
    sz.width = int(std::lround(s.width));
    sz.height = int(std::lround(s.height));
  }
}

void HtmlDocumentContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
  gfx::Context* context = contextOf(hdc);
  if (!context) return;
  // The root's background is the canvas's: it covers all that is drawn, beyond the document too.
  gfx::Rect clipBox = bg.is_root ? m_drawClip : rectOf(bg.clip_box);
  if (clipBox.isEmpty()) return;
  context->save();
  // The background clip follows the box's rounded corners, and the restore below undoes it,
  // together with any tile clip.
  context->clipToPath(boxPath(clipBox, bg.border_radius), gfx::FillRule::NonZero);
  if (bg.color.alpha > 0) {
    context->setFillColor(colorOf(bg.color));
    context->fillRect(clipBox);
  }
  std::shared_ptr<const gfx::Image> image = bg.image.empty() ? nullptr : pictureFor(bg.image, bg.baseurl.c_str());
  if (image && bg.image_size.width > 0 && bg.image_size.height > 0) {
    // The tile sits at the background position at image_size. For repeat-x, the clip is a band of
    // the tile's height across the box, so the tiles spread only sideways.
    gfx::Rect tile(bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height);
    switch (bg.repeat) {
      case litehtml::background_repeat_no_repeat:
        context->drawImage(*image, tile);
        break;
      case litehtml::background_repeat_repeat_x:
        context->clipToRect(gfx::Rect(clipBox.x(), tile.y(), clipBox.width(), tile.height()));
        context->drawTiledImage(*image, tile);
        break;
      case litehtml::background_repeat_repeat_y:
        context->clipToRect(gfx::Rect(tile.x(), clipBox.y(), tile.width(), clipBox.height()));
        context->drawTiledImage(*image, tile);
        break;
      default:
        context->drawTiledImage(*image, tile);
        break;
    }
  }
  context->restore();
}

void HtmlDocumentContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                         const litehtml::position& draw_pos, bool) {
  gfx::Context* context = contextOf(hdc);
  if (!context) return;
  const gfx::Rect box = rectOf(draw_pos);
  if (box.isEmpty()) return;
  // Top, right, bottom, left, matching the corner arrays, so side i runs from corner i to corner
  // i+1.
  const litehtml::border* sides[4] = {&borders.top, &borders.right, &borders.bottom, &borders.left};
  const double left = box.x(), top = box.y(), right = box.x() + box.width(), bottom = box.y() + box.height();
  const double lw = borders.left.width, tw = borders.top.width, rw = borders.right.width, bw = borders.bottom.width;

  context->save();
  // Rounded corners: everything is drawn inside the outer edge, outside the inner one.
  if (hasRadius(borders.radius)) {
    context->clipToPath(boxPath(box, borders.radius), gfx::FillRule::NonZero);
    // The inner radii are the outer radii less the border widths on each side.
    litehtml::border_radiuses inner = borders.radius;
    litehtml::margins m;
    m.left = int(lw);
    m.top = int(tw);
    m.right = int(rw);
    m.bottom = int(bw);
    inner -= m;
    gfx::Path ring = boxPath(box, borders.radius);
    gfx::Rect innerBox(left + lw, top + tw, std::max(0.0, box.width() - lw - rw), std::max(0.0, box.height() - tw - bw));
    // Even-odd filling of both outlines keeps only the ring. When the borders fill the whole box,
    // the inner box is empty and the whole box stays drawable.
    if (!innerBox.isEmpty()) ring.addPath(boxPath(innerBox, inner));
    context->clipToPath(ring, gfx::FillRule::EvenOdd);
  }
  // Each side is the trapezoid between the outer and inner edges, mitred at the corners.
  const gfx::Point outer[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  const gfx::Point inner[4] = {{left + lw, top + tw}, {right - rw, top + tw}, {right - rw, bottom - bw}, {left + lw, bottom - bw}};
  for (int i = 0; i < 4; ++i) {
    const litehtml::border& side = *sides[i];
    if (!isVisibleBorder(side)) continue;
    // For the top side this gives a=(left,top), b=(right,top), c=(right−rw, top+tw) and
    // d=(left+lw, top+tw).
    const gfx::Point a = outer[i], b = outer[(i + 1) % 4], c = inner[(i + 1) % 4], d = inner[i];
    context->setFillColor(colorOf(side.color));
    if (side.style == litehtml::border_style_dotted || side.style == litehtml::border_style_dashed) {
      // Along the middle of the side, in dashes as long as the border is wide (dots: as long as wide, round).
      const double w = side.width;
      // Midpoints of the two slanted ends, so the stroke runs along the side's centre line. The
      // clip to the trapezoid keeps the corners mitred.
      gfx::Point from{(a.x + d.x) / 2, (a.y + d.y) / 2}, to{(b.x + c.x) / 2, (b.y + c.y) / 2};
      context->save();
      gfx::Path trapezoid;
      trapezoid.addLines({a, b, c, d});
      trapezoid.close();
      context->clipToPath(trapezoid, gfx::FillRule::NonZero);
      context->setStrokeColor(colorOf(side.color));
      context->setLineWidth(w);
      bool dotted = side.style == litehtml::border_style_dotted;
      context->setLineCap(dotted ? gfx::LineCap::Round : gfx::LineCap::Butt);
      // Dotted uses dashes of length zero with round caps, which gives dots w across every 2w.
      // Dashed is 2w on and w off.
      context->setLineDash(0, dotted ? std::vector<double>{0, 2 * w} : std::vector<double>{2 * w, w});
      gfx::Path line;
      line.moveTo(from);
      line.lineTo(to);
      context->stroke(line);
      context->restore();
      continue;
    }
    gfx::Path trapezoid;
    trapezoid.addLines({a, b, c, d});
    trapezoid.close();
    context->fill(trapezoid);
  }
  context->restore();
}

void HtmlDocumentContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  gfx::Context* context = contextOf(hdc);
  if (!context) return;
  // An image marker is drawn in the marker box if its picture has arrived. Otherwise the marker
  // falls back to its shape.
  gfx::Rect box = rectOf(marker.pos);
  if (!marker.image.empty()) {
    if (auto image = pictureFor(marker.image, marker.baseurl)) {
      context->drawImage(*image, box);
      return;
    }
  }
  if (box.isEmpty()) return;
  gfx::Color c = colorOf(marker.color);
  switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
      context->setStrokeColor(c);
      context->setLineWidth(1);
      // The box is inset by half a unit so that the one-unit stroke stays inside it.
      context->strokeEllipse(box.insetBy(0.5, 0.5));
      break;
    case litehtml::list_style_type_disc:
      context->setFillColor(c);
      context->fillEllipse(box);
      break;
    case litehtml::list_style_type_square:
      context->setFillColor(c);
      context->fillRect(box);
      break;
    default:
      // Numbered markers come as text.
      break;
  }
}

// ---- Clips ----

void HtmlDocumentContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius,
                                     bool valid_x, bool valid_y) {
  // Ignored outside draw. Each save here is matched by del_clip or by the unwinding at the end of
  // draw.
  if (!m_context) return;
  m_context->save();
  ++m_clipDepth;
  constexpr double Far = 1e7;
  // An axis not marked valid stretches Far both ways, leaving that axis unclipped. Rounded corners
  // apply only when both axes are valid.
  gfx::Rect r(valid_x ? pos.x : -Far, valid_y ? pos.y : -Far, valid_x ? pos.width : 2 * Far,
              valid_y ? pos.height : 2 * Far);
  m_context->clipToPath(valid_x && valid_y ? boxPath(r, bdr_radius) : gfx::Path::rect(r), gfx::FillRule::NonZero);
}

void HtmlDocumentContainer::del_clip() {
  // Does nothing when no clip is open, so an extra call cannot undo the save made by draw itself.
  if (!m_context || m_clipDepth == 0) return;
  --m_clipDepth;
  m_context->restore();
}

// ---- The page ----

void HtmlDocumentContainer::set_caption(const litehtml::tchar_t* caption) { m_caption = caption ? caption : ""; }

void HtmlDocumentContainer::set_base_url(const litehtml::tchar_t* base_url) {
  if (!base_url) return;
  // Resolved against the page's own address, not the current base. An address that does not
  // resolve leaves the base as it was.
  if (auto url = resolveAddress(base_url, m_pageURL)) m_baseURL = url;
}

void HtmlDocumentContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

void HtmlDocumentContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
  // The link text is passed on as litehtml gives it, not resolved against the base.
  if (url && m_callbacks.anchorClicked) m_callbacks.anchorClicked(url);
}

void HtmlDocumentContainer::set_cursor(const litehtml::tchar_t*) {}

void HtmlDocumentContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                                       litehtml::tstring& baseurl) {
  // Cleared first, so a non-http address or a sheet not yet fetched imports as empty.
  text.clear();
  auto address = addressOf(styleSheetAddress(url), baseurl.c_str());
  if (!address || (address->scheme() != "http" && address->scheme() != "https")) return;
  const std::string key = address->absoluteString();
  if (auto it = m_sheets.find(key); it != m_sheets.end()) {
    text = it->second;
    // Addresses inside the sheet are relative to the sheet.
    baseurl = key;
    return;
  }
  // Each address is listed once. takeMissingStyleSheets hands them out, and once setStyleSheet has
  // stored one, a later parse finds it above.
  if (m_missingSeen.insert(key).second) m_missingSheets.push_back(*address);
}

void HtmlDocumentContainer::get_client_rect(litehtml::position& client) const {
  // The viewport size is truncated to whole units.
  client = litehtml::position(0, 0, int(m_viewport.width), int(m_viewport.height));
}

std::shared_ptr<litehtml::element> HtmlDocumentContainer::create_element(const litehtml::tchar_t*,
                                                                         const litehtml::string_map&,
                                                                         const std::shared_ptr<litehtml::document>&) {
  // Returning null leaves every element to litehtml's own element types.
  return nullptr;
}

void HtmlDocumentContainer::get_media_features(litehtml::media_features& media) const {
  // Device size comes from the main screen, while width and height come from the viewport.
  gfx::Size screen = Screen::main().bounds().size;
  media.type = litehtml::media_type_screen;
  media.width = int(m_viewport.width);
  media.height = int(m_viewport.height);
  media.device_width = int(screen.width);
  media.device_height = int(screen.height);
  media.color = 8;
  media.monochrome = 0;
  media.color_index = 256;
  media.resolution = 96;
}

void HtmlDocumentContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
  // The language and culture are fixed, whatever the page declares.
  language = "zh";
  culture = "CN";
}

}  // namespace ui
