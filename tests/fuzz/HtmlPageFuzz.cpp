// Web pages as the web view takes them. The input's first three lines are a CSS font-family
// list, an @import or <link href> address text, and an href resolved against a page address;
// the rest is a page, parsed, laid out and drawn through the web view's document container with
// every picture it asks for present and every style sheet it asks for made of the page's text
// (kept or left out by the selector cap, as a loaded sheet is).
//
// Invariants: a family list gives names without surrounding spaces or matching quotes, no more
// than it has commas and one; a style sheet address is trimmed and taken from its text; a
// resolved address reads back as itself; a page the web view's guard lets through parses with
// no element nested deeper than the guard counted, and parses and lays out within a time budget;
// laying out and drawing never crash (litehtml may throw on some input, which the web view
// catches in the same way).

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "platform/gfx/Context.h"
#include "platform/gfx/Image.h"
#include "platform/ui/HtmlDocumentContainer.h"
#include "platform/ui/WebView.h"

namespace {

using ui::HtmlDocumentContainer;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view takeLine(std::string_view& input) {
  size_t end = input.find('\n');
  std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

void checkFamilies(std::string_view list) {
  std::vector<std::string> families = HtmlDocumentContainer::fontFamilies(list);
  size_t commas = 0;
  for (char c : list) commas += c == ',';
  KT_FUZZ_CHECK(families.size() <= commas + 1);
  for (const std::string& f : families) {
    KT_FUZZ_CHECK(!f.empty());
    KT_FUZZ_CHECK(!isSpace(f.front()) && !isSpace(f.back()));
    KT_FUZZ_CHECK(!(f.size() >= 2 && (f.front() == '"' || f.front() == '\'') && f.back() == f.front()));
  }
}

void checkStyleSheetAddress(std::string_view text) {
  std::string address = HtmlDocumentContainer::styleSheetAddress(text);
  if (address.empty()) return;
  KT_FUZZ_CHECK(!isSpace(address.front()) && !isSpace(address.back()));
  KT_FUZZ_CHECK(text.find(address) != std::string_view::npos);
}

void checkAddress(std::string_view href) {
  static const std::optional<net::URL> base = net::URL::fromString("http://venue.example/pages/index.html?a=1");
  for (const auto& b : {base, std::optional<net::URL>()}) {
    std::optional<net::URL> url = HtmlDocumentContainer::resolveAddress(href, b);
    if (!url) continue;
    std::optional<net::URL> again = net::URL::fromString(url->absoluteString());
    KT_FUZZ_CHECK(again && *again == *url);
  }
}

// The guard lets through pages that lay out in a fraction of a second; this budget is several
// times that, counted in the processor time of this thread alone, so that a busy machine or a
// sanitizer build does not make it fail.
constexpr double LayoutBudgetSeconds = 2.0;

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// How deeply the parsed elements nest, less the levels every page has (html, body and a text).
size_t parsedDepth(litehtml::document& document) {
  size_t deepest = 0;
  std::vector<std::pair<litehtml::element::ptr, size_t>> pending{{document.root(), 0}};
  while (!pending.empty()) {
    auto [e, depth] = pending.back();
    pending.pop_back();
    if (!e) continue;
    deepest = std::max(deepest, depth);
    for (size_t i = e->get_children_count(); i-- > 0;) pending.emplace_back(e->get_child(int(i)), depth + 1);
  }
  return deepest > 3 ? deepest - 3 : 0;
}

void layOutAndDraw(const std::string& html) {
  constexpr int Width = 320, Height = 240;
  HtmlDocumentContainer container;
  container.setPageURL(net::URL::fromString("http://venue.example/pages/index.html"));
  container.setViewport(gfx::Size{Width, Height});
  static const std::shared_ptr<const gfx::Image> picture =
      gfx::Image::fromPixels(3, 2, std::vector<uint32_t>(6, 0xFF20A040u));
  HtmlDocumentContainer::Callbacks callbacks;
  callbacks.pictureNeeded = [&container](const net::URL& url) { container.setPicture(url, picture); };
  container.setCallbacks(callbacks);
  auto context = gfx::Context::bitmap(gfx::Size{Width, Height}, 1);
  // The web view does not hand such a page to litehtml either.
  if (ui::WebView::pageRefusal(html)) return;
  const ui::WebView::PageShape shape = ui::WebView::pageShape(html);
  const size_t counted = shape.depth;
  // Sheets are judged against the page as the web view judges them.
  container.setPageShape(shape.depth, shape.elements, shape.selectorWork);
  const double start = threadSeconds();
  try {
    auto document = container.createDocument(html);
    // Nor one whose boxes nest as tables past the limit; each table made by a display adds at
    // most the three levels litehtml wraps around a cell (table, row group, row).
    const size_t tables = HtmlDocumentContainer::tableNesting(*document);
    if (tables > ui::WebView::MaxTableNesting) return;
    KT_FUZZ_CHECK(parsedDepth(*document) <= counted + 3 * tables);
    // Every sheet it asked for is the page itself, read as CSS; then the page is read again.
    for (const net::URL& url : container.takeMissingStyleSheets()) container.setStyleSheet(url, html);
    document.reset();
    document = container.createDocument(html);
    if (HtmlDocumentContainer::tableNesting(*document) > ui::WebView::MaxTableNesting) return;
    document->render(Width);
    KT_FUZZ_CHECK(threadSeconds() - start <= LayoutBudgetSeconds);
    container.draw(*document, *context, gfx::Point{0, 0}, gfx::Rect(0, 0, Width, Height));
    litehtml::position::vector redraw;
    document->on_mouse_over(10, 10, 10, 10, redraw);
    document->on_lbutton_down(10, 10, 10, 10, redraw);
    document->on_lbutton_up(10, 10, 10, 10, redraw);
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::bytes(data, size);
  checkFamilies(takeLine(input));
  checkStyleSheetAddress(takeLine(input));
  checkAddress(takeLine(input));
  layOutAndDraw(std::string(input));
  return 0;
}
