/*
 * Exercises WebView's static text and limit helpers and HtmlDocumentContainer's table and selector
 * counts, then live views: a 400 by 300 WebView in a test window, with a RecordingDelegate that
 * turns each delegate call into a string. Loads announce "should" at once, while "start" and
 * "finish" or "fail" only arrive once the main loop runs, so tests compare the call list after
 * draining or running the loop. Request tests fetch from a loopback server, and screen tests
 * render the page and drive the wheel.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "http/LoopbackServer.h"
#include "platform/core/TextEncoding.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"
#include "platform/net/URLSessionConfiguration.h"
#include "platform/ui/HtmlDocumentContainer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/WebView.h"
#include "support/SessionsLetGo.h"
#include "support/UiHarness.h"

namespace {

using ui::WebView;

// Records the delegate calls in order.
class RecordingDelegate : public ui::WebViewDelegate {
 public:
  // An absent URL is recorded as "-", which the URL-less request test expects; returning allow
  // lets a test refuse loads.
  bool shouldStartLoadWithRequest(WebView&, const net::URLRequest& request, ui::WebViewNavigationType) override {
    calls.push_back("should " + (request.url() ? request.url()->absoluteString() : std::string("-")));
    return allow;
  }
  // Records whether the view still reports loading, so a start announced while idle would break a
  // sequence comparison.
  void webViewDidStartLoad(WebView& view) override { calls.push_back(view.isLoading() ? "start" : "start (idle)"); }
  // The expected plain "finish" means isLoading() is already false when the delegate hears it.
  void webViewDidFinishLoad(WebView& view) override { calls.push_back(view.isLoading() ? "finish (loading)" : "finish"); }
  // The code is recorded as a number, so a stop shows as "fail -999" and URLError codes are
  // compared through std::to_string.
  void didFailLoadWithError(WebView&, const core::Error& error) override {
    calls.push_back("fail " + std::to_string(error.code()));
  }
  // Shared across a test's phases; tests clear it before each new expectation.
  std::vector<std::string> calls;
  // Defaults to allowing loads; RefusedLoadChangesNothing sets it false.
  bool allow = true;
};

using Calls = std::vector<std::string>;

// Block elements end lines, whitespace runs collapse to one space, and head, title and style
// content disappear.
TEST(WebViewTextTest, HTMLIsReducedToItsText) {
  EXPECT_EQ(WebView::textFromHTML("<html><head><title>T</title><style>p{color:red}</style></head>"
                                  "<body><h1>Songs</h1><p>First   line\n  here</p><p>Second</p></body></html>"),
            "Songs\nFirst line here\nSecond");
  // Each br gives one newline, so "<br/><br>" in a row leaves an empty line.
  EXPECT_EQ(WebView::textFromHTML("a<br>b<br/><br>c"), "a\nb\n\nc");
  EXPECT_EQ(WebView::textFromHTML("<b>bold</b> and <i>it</i><span>alic</span>"), "bold and italic");
  // Script content is skipped even when it holds "<" and tag-like text.
  EXPECT_EQ(WebView::textFromHTML("x<script>if (a < b) { document.write('<p>no</p>'); }</script>y"), "xy");
  EXPECT_EQ(WebView::textFromHTML("<!DOCTYPE html><!-- a <p> comment -->text"), "text");
  // A ">" inside a quoted attribute value, in either quote style, does not end the tag.
  EXPECT_EQ(WebView::textFromHTML("<a href=\"x>y\" title='>'>link</a>"), "link");
  EXPECT_EQ(WebView::textFromHTML("<ul><li>one</li><li>two</li></ul>"), "one\ntwo");
  // Cells of a row are joined by a space and rows by a newline.
  EXPECT_EQ(WebView::textFromHTML("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"), "a b\nc");
  // pre keeps its spaces and newlines as written, and a newline follows it.
  EXPECT_EQ(WebView::textFromHTML("<pre>  keep\n   this</pre>after"), "  keep\n   this\nafter");
  // A "<" that opens no tag is text.
  EXPECT_EQ(WebView::textFromHTML("1 < 2 <3"), "1 < 2 <3");
  // Whitespace-only input trims to an empty string.
  EXPECT_EQ(WebView::textFromHTML("   \n "), "");
  // An unclosed script hides the rest; an unclosed tag ends the text.
  EXPECT_EQ(WebView::textFromHTML("a<script>b"), "a");
  // "<b" has no closing ">", so everything from it on is dropped.
  EXPECT_EQ(WebView::textFromHTML("a<b"), "a");
}

TEST(WebViewTextTest, EntitiesAreDecoded) {
  EXPECT_EQ(WebView::textFromHTML("&amp; &lt;b&gt; &quot;q&quot; &apos;s&apos;"), "& <b> \"q\" 's'");
  // Decimal and hex forms (either case of x) are accepted; 128512 lies past the BMP and becomes
  // four UTF-8 bytes.
  EXPECT_EQ(WebView::textFromHTML("&#65;&#x4E2D;&#X6587;&#128512;"), "A中文\xF0\x9F\x98\x80");
  // The literal is split so "b" is not read as part of the \xA0 escape.
  EXPECT_EQ(WebView::textFromHTML("a&nbsp;b"), "a\xC2\xA0" "b");
  // Unknown, unterminated or out-of-range ones stay or become the replacement character.
  EXPECT_EQ(WebView::textFromHTML("&copy; &amp &#;"), "&copy; &amp &#;");
  // Zero, a value above 0x10FFFF and a surrogate each become U+FFFD.
  EXPECT_EQ(WebView::textFromHTML("&#0;&#x110000;&#xD800;"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // Decoded markup is text, not a tag.
  EXPECT_EQ(WebView::textFromHTML("&lt;p&gt;x"), "<p>x");
}

TEST(WebViewTextTest, DecodesTheNamedCharset) {
  // The optional conversion result is dereferenced, so the test assumes the encoder succeeds.
  std::string gb = *core::utf8ToGb18030("点歌");
  // The "GBK" label decodes bytes produced by the GB18030 encoder for these characters.
  EXPECT_EQ(WebView::decodeText(gb, std::string("GBK")), "点歌");
  EXPECT_EQ(WebView::decodeText("caf\xE9", std::string("ISO-8859-1")), "café");
  // A byte invalid in declared UTF-8 becomes U+FFFD in place rather than dropping the text.
  EXPECT_EQ(WebView::decodeText("a\xFF" "b", std::string("utf-8")), "a\xEF\xBF\xBD" "b");
  // Unnamed: UTF-8 when it is UTF-8, Latin 1 otherwise.
  EXPECT_EQ(WebView::decodeText("点", std::nullopt), "点");
  EXPECT_EQ(WebView::decodeText("caf\xE9", std::nullopt), "café");
  // Bytes invalid in GB18030 yield an empty string, not replacement characters.
  EXPECT_EQ(WebView::decodeText("\xFF\xFF", std::string("gb18030")), "");
}

TEST(WebViewTextTest, NestingIsCountedFromTheTags) {
  // The result is the deepest open count: div, div, span gives 3.
  EXPECT_EQ(WebView::nestingDepth("<div><div><span>x</span></div><div></div></div>"), 3u);
  // Void elements and tags closed by the next of their kind do not nest.
  EXPECT_EQ(WebView::nestingDepth("<ul><li>a<li>b<li>c<p>d<p>e<br><img src=x><hr/></ul>"), 3u);
  // Nor do the contents of comments, scripts and styles, or a ">" inside a quoted value.
  EXPECT_EQ(WebView::nestingDepth("<!-- <div><div> --><script>'<div><div>'</script>"
                                  "<style>a<b{}</style><a title='>'><b>x</b></a>"),
            2u);
  // Stray closing tags do not take the count below nothing.
  EXPECT_EQ(WebView::nestingDepth("</div></div><div><div>"), 2u);
  // A "<" followed by a space, digit or end of input opens nothing.
  EXPECT_EQ(WebView::nestingDepth("1 < 2 <3 <"), 0u);
  // An unclosed script hides the rest.
  EXPECT_EQ(WebView::nestingDepth("<script><div><div>"), 1u);
}

// Each of these opens an element per repetition in the parser.
TEST(WebViewTextTest, NestingCountsWhatTheParserOpens) {
  // Repeats s n times.
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // A self-closing slash on a non-void element is ignored, and "</x>" closes nothing, so each
  // repetition adds one level.
  for (std::string unit : {"<div/>", "<span/>", "<b/>", "<div a=b/>", "<div></x>"}) {
    EXPECT_EQ(WebView::nestingDepth(times(unit, 100)), 100u) << unit;
  }
  // Starts that put the parser in another mode; the divs after each must still be counted.
  for (std::string start : {"<!-->", "<div a\">", "<svg><font color=red/>", "<svg><foreignObject>",
                                   "<noscript>"}) {
    // At least 100, since the start may open elements of its own.
    EXPECT_GE(WebView::nestingDepth(start + times("<div/>", 100)), 100u) << start;
  }
  // Inside svg the slash closes path, so only svg counts; after "</svg>" the b opens at depth 1
  // again.
  EXPECT_EQ(WebView::nestingDepth("<svg>" + times("<path d='M0 0'/>", 100) + "</svg><b>"), 1u);
  // Each table opens inside the previous one's cell, giving table depth 5.
  EXPECT_EQ(WebView::pageShape(times("<table><td>", 5)).tableDepth, 5u);
}

TEST(WebViewTextTest, PagesPastTheLimitsAreRefused) {
  // Twenty thousand levels of nesting, far past any limit.
  std::string selfClosed;
  for (int i = 0; i < 20000; ++i) selfClosed += "<div/>";
  EXPECT_TRUE(WebView::pageRefusal(selfClosed));
  std::string siblings;
  // The <= loop makes MaxElements + 1 shallow siblings, refused for their number alone.
  for (size_t i = 0; i <= WebView::MaxElements; ++i) siblings += "<i>x</i>";
  EXPECT_TRUE(WebView::pageRefusal(siblings));
  std::string tables;
  // MaxTableNesting + 1 nested tables, one past the limit.
  for (size_t i = 0; i <= WebView::MaxTableNesting; ++i) tables += "<table><td>";
  EXPECT_TRUE(WebView::pageRefusal(tables));
  // The tags add 7 bytes: MaxPageBytes + 7 bytes is refused, while exactly MaxPageBytes (the line
  // below) passes.
  EXPECT_TRUE(WebView::pageRefusal("<p>" + std::string(WebView::MaxPageBytes, 'x') + "</p>"));
  EXPECT_FALSE(WebView::pageRefusal("<p>" + std::string(WebView::MaxPageBytes - 7, 'x') + "</p>"));
}

// A descendant step tries every ancestor: "p div div div div" over 100 nested divs took seconds.
TEST(WebViewTextTest, SelectorsThatBacktrackPastTheCapAreRefused) {
  using ui::HtmlDocumentContainer;
  // Puts the sheet first, then depth unclosed divs with text at the bottom.
  auto nested = [](const std::string& css, int depth) {
    std::string html = "<style>" + css + "</style>";
    for (int i = 0; i < depth; ++i) html += "<div>";
    return html + "x";
  };
  EXPECT_TRUE(WebView::pageRefusal(nested("p div div div div{color:red}", 100)));
  // One costly selector in a list refuses the whole page.
  EXPECT_TRUE(WebView::pageRefusal(nested("a{} p > b, p div div div div{}", 100)));
  // Cheap selectors, a style attribute and the same rule on a shallow page pass.
  EXPECT_FALSE(WebView::pageRefusal(nested("p > div > div > div > div, [title='a b c d e f'] {}", 100)));
  // Five levels give the costly rule too few ancestors to try, and spaces in a style attribute are
  // not read as a selector.
  EXPECT_FALSE(WebView::pageRefusal("<p style='x y z'>" + nested("p div div div div{}", 5)));
  // A loaded sheet past the cap is held as empty.
  HtmlDocumentContainer container;
  // With this shape set, the loaded sheet's rule counts as too costly, as the empty result below
  // shows.
  container.setPageShape(100, 101, 0);
  auto url = *net::URL::fromString("http://cdn.example/a.css");
  container.setStyleSheet(url, "p div div div div{color:red}");
  // text starts as "?" so the check proves import_css overwrote it with nothing.
  std::string text = "?", base;
  container.import_css(text, url.absoluteString(), base);
  EXPECT_EQ(text, "");
  // Sibling combinators count against the same cap.
  EXPECT_GT(HtmlDocumentContainer::selectorWork("i ~ i ~ i {}", 3, 5000), HtmlDocumentContainer::MaxSelectorWork);
}

// Nested boxes made tables by their display are laid out again at each level, as tables are.
TEST(WebViewTextTest, TablesMadeByDisplayAreCounted) {
  ui::HtmlDocumentContainer container;
  // Builds nested divs given a display value and returns the container's table nesting for the
  // parsed document.
  auto nesting = [&](const std::string& display, size_t depth) {
    std::string html = "<style>div{display:" + display + "}</style>";
    for (size_t i = 0; i < depth; ++i) html += "<div>";
    return ui::HtmlDocumentContainer::tableNesting(*container.createDocument(html + "x"));
  };
  EXPECT_EQ(nesting("table", 16), 16u);
  // Counted in full one past the limit, not clamped.
  EXPECT_EQ(nesting("table-cell", WebView::MaxTableNesting + 1), WebView::MaxTableNesting + 1);
  EXPECT_EQ(nesting("block", 16), 0u);
  // The inner table sits in the outer one's cell, giving 2.
  EXPECT_EQ(ui::HtmlDocumentContainer::tableNesting(*container.createDocument("<table><tr><td><table><td>x")), 2u);
}

class WebViewTest : public support::SessionsLetGoAtEnd, public uitest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    web = WebView::create(gfx::Rect(0, 0, 400, 300));
    web->setDelegate(&delegate);
    window->addSubview(web);
  }
  void TearDown() override {
    // The view is released before the window's own teardown runs.
    web.reset();
    WindowTest::TearDown();
  }

  std::shared_ptr<WebView> web;
  RecordingDelegate delegate;
};

// The text is there at once; only the "should" call comes before the main loop runs.
TEST_F(WebViewTest, LoadedHTMLShowsAtOnceAndIsAnnouncedOnTheMainQueue) {
  auto base = net::URL::fromString("http://venue.local/menu/");
  web->loadHTMLString("<p>Hello &amp; welcome</p>", base);
  EXPECT_EQ(web->text(), "Hello & welcome");
  EXPECT_TRUE(web->isLoading());
  EXPECT_EQ(web->MIMEType(), "text/html");
  EXPECT_EQ(web->baseURL()->absoluteString(), "http://venue.local/menu/");
  // With a base URL, the request reports that URL.
  EXPECT_EQ(web->request()->url()->absoluteString(), "http://venue.local/menu/");
  EXPECT_EQ(delegate.calls, (Calls{"should http://venue.local/menu/"}));
  support::drainMainLoop();
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(delegate.calls, (Calls{"should http://venue.local/menu/", "start", "finish"}));
}

TEST_F(WebViewTest, WhatShowsDependsOnTheMIMEType) {
  // Plain text is shown as written, tags and spacing included.
  web->loadData("line <one>\n  two", std::string("text/plain; charset=utf-8"), std::nullopt, std::nullopt);
  EXPECT_EQ(web->text(), "line <one>\n  two");
  // The length is given because the data holds NUL bytes.
  web->loadData(std::string("\x89PNG\r\n\x1a\n\0\0", 10), std::string("image/png"), std::nullopt, std::nullopt);
  EXPECT_EQ(web->text(), "");
  EXPECT_EQ(web->loadedData().size(), 10u);
  web->loadData("video", std::string("video/mp4"), std::nullopt, std::nullopt);
  EXPECT_EQ(web->text(), "");
  // Unlabelled: HTML when it opens with a tag, text otherwise, nothing for binary data.
  web->loadData("  <div>a</div><div>b</div>", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(web->text(), "a\nb");
  web->loadData("a  b", std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(web->text(), "a  b");
  // A NUL byte marks unlabelled data as binary, so nothing shows.
  web->loadData(std::string("a\0b", 3), std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(web->text(), "");
  // The encoding name is honoured.
  web->loadData(*core::utf8ToGb18030("<p>包厢</p>"), std::string("text/html"), std::string("gb18030"), std::nullopt);
  EXPECT_EQ(web->text(), "包厢");
}

TEST_F(WebViewTest, RefusedLoadChangesNothing) {
  // With no base URL, the request is reported as about:blank, as the expected calls below show.
  web->loadHTMLString("<p>kept</p>", std::nullopt);
  support::drainMainLoop();
  delegate.calls.clear();
  delegate.allow = false;
  web->loadHTMLString("<p>refused</p>", std::nullopt);
  support::drainMainLoop();
  EXPECT_EQ(web->text(), "kept");
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(delegate.calls, (Calls{"should about:blank"}));
}

TEST_F(WebViewTest, ANewLoadEndsThePendingOne) {
  web->loadHTMLString("<p>first</p>", std::nullopt);
  // The second load replaces the first before the loop runs, so only one start and finish are
  // heard.
  web->loadHTMLString("<p>second</p>", std::nullopt);
  support::drainMainLoop();
  // The first was never announced, so nothing of it is heard.
  EXPECT_EQ(delegate.calls, (Calls{"should about:blank", "should about:blank", "start", "finish"}));
  EXPECT_EQ(web->text(), "second");

  delegate.calls.clear();
  web->loadHTMLString("<p>third</p>", std::nullopt);
  // Stopped before its start was announced, the HTML load is silent yet its text stays.
  web->stopLoading();
  support::drainMainLoop();
  EXPECT_EQ(delegate.calls, (Calls{"should about:blank"}));
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(web->text(), "third");
}

TEST_F(WebViewTest, LongTextScrolls) {
  std::string html;
  for (int i = 0; i < 80; ++i) html += "<p>Line " + std::to_string(i) + "</p>";
  web->loadHTMLString(html, std::nullopt);
  web->layoutIfNeeded();
  EXPECT_GT(web->scrollView()->contentSize().height, 1000);
  EXPECT_EQ(web->scrollView()->frame(), gfx::Rect(0, 0, 400, 300));
  // A short page shrinks the content and puts the offset back to the top.
  web->loadHTMLString("<p>short</p>", std::nullopt);
  web->layoutIfNeeded();
  EXPECT_LT(web->scrollView()->contentSize().height, 100);
  EXPECT_EQ(web->scrollView()->contentOffset().y, 0);
}

class WebViewRequestTest : public WebViewTest {
 protected:
  void TearDown() override {
    server.release();
    // The view's session, and its connections, end with the view.
    WebViewTest::TearDown();
  }
  // Builds a request for a path on the loopback server.
  net::URLRequest request(const std::string& path) { return net::URLRequest(net::URL::fromString(server.url(path))); }

  testhttp::LoopbackServer server;
};

TEST_F(WebViewRequestTest, LoadsARequestOverHTTP) {
  // A network load reports loading at once, before any reply.
  web->loadRequest(request("/hello"));
  EXPECT_TRUE(web->isLoading());
  EXPECT_EQ(web->request()->url()->absoluteString(), server.url("/hello"));
  ASSERT_TRUE(support::runUntil([&] { return !web->isLoading(); }));
  EXPECT_EQ(delegate.calls, (Calls{"should " + server.url("/hello"), "start", "finish"}));
  EXPECT_EQ(web->text(), "hello world");
  EXPECT_EQ(web->MIMEType(), "text/plain");
  EXPECT_EQ(web->baseURL()->absoluteString(), server.url("/hello"));
}

TEST_F(WebViewRequestTest, AnErrorStatusStillShowsItsPage) {
  // A 500 reply still finishes normally and shows its body.
  web->loadRequest(request("/status500"));
  ASSERT_TRUE(support::runUntil([&] { return !web->isLoading(); }));
  EXPECT_EQ(delegate.calls.back(), "finish");
  EXPECT_EQ(web->text(), "broken");
}

TEST_F(WebViewRequestTest, FailuresAndStopsReachTheDelegate) {
  // The address is expected to refuse, giving should, start, then fail with CannotConnectToHost.
  web->loadRequest(net::URLRequest(net::URL::fromString("http://127.0.0.1:1/nothing")));
  ASSERT_TRUE(support::runUntil([&] { return !web->isLoading(); }));
  ASSERT_EQ(delegate.calls.size(), 3u);
  EXPECT_EQ(delegate.calls[1], "start");
  EXPECT_EQ(delegate.calls[2], "fail " + std::to_string(net::URLError::CannotConnectToHost));

  delegate.calls.clear();
  web->loadRequest(request("/stall"));
  // Waits for should and start, so the stop hits an announced load.
  ASSERT_TRUE(support::runUntil([&] { return delegate.calls.size() == 2; }));
  web->stopLoading();
  EXPECT_FALSE(web->isLoading());
  ASSERT_TRUE(support::runUntil([&] { return delegate.calls.size() == 3; }));
  EXPECT_EQ(delegate.calls[2], "fail -999");
  server.release();
  // The false predicate only runs the loop for 0.2 s; the result is ignored.
  support::runUntil([] { return false; }, 0.2);
  EXPECT_EQ(delegate.calls.size(), 3u);  // the late reply is dropped

  // A request without a URL fails after its start.
  delegate.calls.clear();
  // A request with no URL is recorded as "should -", then starts and fails with UnsupportedURL
  // after the loop runs.
  web->loadRequest(net::URLRequest());
  support::drainMainLoop();
  EXPECT_EQ(delegate.calls, (Calls{"should -", "start", "fail " + std::to_string(net::URLError::UnsupportedURL)}));
}

TEST_F(WebViewRequestTest, ADestroyedViewHearsNothingLater) {
  web->loadRequest(request("/hello"));
  // The view goes before the loop runs, so only the synchronous "should" is recorded.
  web->removeFromSuperview();
  web.reset();
  support::runUntil([] { return false; }, 0.3);
  EXPECT_EQ(delegate.calls.size(), 1u);
}

class WebViewScreenTest : public support::SessionsLetGoAtEnd, public support::ScreenTest {};

TEST_F(WebViewScreenTest, ShowsThePageText) {
  auto web = WebView::create(gfx::Rect(20, 20, 500, 300));
  window().addSubview(web);
  web->loadHTMLString("<h1>包厢 A01</h1><p>Welcome &amp; enjoy the <b>songs</b>.</p><ul><li>One</li><li>Two</li></ul>",
                      std::nullopt);
  render();
  auto image = screenshot("page");
  ASSERT_TRUE(image);
  // Dark text pixels where the heading stands (below its margin), white paper below the text.
  bool dark = false;
  for (double x = 30; x < 200 && !dark; x += 1) {
    // Looks in the heading area for any pixel whose low byte is below 0x80.
    for (double y = 40; y < 80 && !dark; y += 1) dark = (colorAt(*image, gfx::Point{x, y}) & 0xFF) < 0x80;
  }
  EXPECT_TRUE(dark);
  // Window point (400, 280) lies inside the view (20 to 520, 20 to 320), below the text.
  EXPECT_EQ(colorAt(*image, gfx::Point{400, 280}), 0xFFFFFFFFu);
}

// The page under the pointer scrolls with the wheel, within its length.
TEST_F(WebViewScreenTest, TheWheelScrollsThePage) {
  auto web = WebView::create(gfx::Rect(20, 20, 500, 300));
  window().addSubview(web);
  std::string html;
  for (int i = 0; i < 80; ++i) html += "<p>Line " + std::to_string(i) + "</p>";
  web->loadHTMLString(html, std::nullopt);
  render();
  const auto& scroll = *web->scrollView();
  // At the top, an upward wheel moves nothing and reports false.
  EXPECT_FALSE(wheel({200, 100}, {0, -1}));
  EXPECT_TRUE(wheel({200, 100}, {0, 2}));
  // Two notches scroll twice WheelNotchPoints.
  EXPECT_EQ(scroll.contentOffset(), (gfx::Point{0, 2 * ui::ScrollView::WheelNotchPoints}));
  // A huge wheel stops where the page's end meets the view's 300-point height.
  EXPECT_TRUE(wheel({200, 100}, {0, 1000}));
  EXPECT_EQ(scroll.contentOffset().y, scroll.contentSize().height - 300);
}

}  // namespace
