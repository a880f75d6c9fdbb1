#include "platform/net/HTTPURLResponse.h"
#include "platform/net/HostMap.h"
#include "platform/net/InputStream.h"
#include "platform/net/URL.h"
#include "platform/net/URLError.h"
#include "platform/net/URLRequest.h"

#include <gtest/gtest.h>

namespace {

using net::URL;

std::string resolve(const std::string& ref, const std::string& base) {
  auto b = URL::fromString(base);
  EXPECT_TRUE(b) << base;
  auto r = URL::fromString(ref, *b);
  return r ? r->absoluteString() : std::string("<none>");
}

TEST(URLTest, ComponentsOfAnAbsoluteURL) {
  auto url = URL::fromString("HTTP://user:p%40ss@Example.com:8080/a/b%20c/?x=1&y=%2F#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "HTTP://user:p%40ss@Example.com:8080/a/b%20c/?x=1&y=%2F#frag");
  EXPECT_EQ(url->scheme(), "http");
  EXPECT_EQ(url->host(), "Example.com");
  EXPECT_EQ(url->port(), 8080);
  EXPECT_EQ(url->user(), "user");
  EXPECT_EQ(url->password(), "p@ss");
  EXPECT_EQ(url->path(), "/a/b c");
  EXPECT_EQ(url->percentEncodedPath(), "/a/b%20c/");
  EXPECT_EQ(url->query(), "x=1&y=%2F");
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_EQ(url->lastPathComponent(), "b c");

  auto bare = URL::fromString("http://h");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->path(), "");
  EXPECT_FALSE(bare->port());
  EXPECT_FALSE(bare->query());
  EXPECT_EQ(URL::fromString("http://h/?")->query(), "");

  auto v6 = URL::fromString("http://[::1]:81/x");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host(), "::1");
  EXPECT_EQ(v6->port(), 81);

  auto mail = URL::fromString("mailto:someone@example.com");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->scheme(), "mailto");
  EXPECT_FALSE(mail->host());
}

TEST(URLTest, TextsThatAreNotURLsAreRefusedNotEscaped) {
  EXPECT_FALSE(URL::fromString(""));
  EXPECT_FALSE(URL::fromString("http://h/a b"));
  EXPECT_FALSE(URL::fromString("http://h/\xe6\xad\x8c"));
  EXPECT_FALSE(URL::fromString("http://h/%zz"));
  EXPECT_FALSE(URL::fromString("http://h/%4"));
  EXPECT_FALSE(URL::fromString("http://h:99999/"));
  EXPECT_FALSE(URL::fromString("http://h:8a/"));
  EXPECT_FALSE(URL::fromString("relative/path"));
  EXPECT_FALSE(URL::fromString("http://h/\"q\""));
}

TEST(URLTest, ResolvesReferencesAsRfc3986Examples) {
  const std::string base = "http://a/b/c/d;p?q";
  EXPECT_EQ(resolve("g", base), "http://a/b/c/g");
  EXPECT_EQ(resolve("./g", base), "http://a/b/c/g");
  EXPECT_EQ(resolve("g/", base), "http://a/b/c/g/");
  EXPECT_EQ(resolve("/g", base), "http://a/g");
  EXPECT_EQ(resolve("//g", base), "http://g");
  EXPECT_EQ(resolve("?y", base), "http://a/b/c/d;p?y");
  EXPECT_EQ(resolve("g?y", base), "http://a/b/c/g?y");
  EXPECT_EQ(resolve("#s", base), "http://a/b/c/d;p?q#s");
  EXPECT_EQ(resolve("", base), "http://a/b/c/d;p?q");
  EXPECT_EQ(resolve(".", base), "http://a/b/c/");
  EXPECT_EQ(resolve("..", base), "http://a/b/");
  EXPECT_EQ(resolve("../g", base), "http://a/b/g");
  EXPECT_EQ(resolve("../../../g", base), "http://a/g");
  EXPECT_EQ(resolve("g;x=1/../y", base), "http://a/b/c/y");
  EXPECT_EQ(resolve("https://other/x", base), "https://other/x");
  // A base without a path gets one.
  EXPECT_EQ(resolve("getrankinfo", "http://h:8080"), "http://h:8080/getrankinfo");
  // Invalid references give nothing.
  auto b = URL::fromString(base);
  EXPECT_FALSE(URL::fromString("a b", *b));
}

TEST(URLTest, BaseWithTrailingSlashKeepsItsLastSegment) {
  auto plain = URL::fromString("http://h/interface");
  ASSERT_TRUE(plain);
  EXPECT_EQ(URL::fromString("getrankinfo", *plain)->absoluteString(), "http://h/getrankinfo");
  URL slashed = plain->URLByAppendingPathComponent("");
  EXPECT_EQ(slashed.absoluteString(), "http://h/interface/");
  EXPECT_EQ(URL::fromString("getrankinfo", slashed)->absoluteString(), "http://h/interface/getrankinfo");
  EXPECT_EQ(slashed.URLByAppendingPathComponent("").absoluteString(), "http://h/interface/");
}

TEST(URLTest, AppendingAPathComponentEscapesItAndKeepsTheQuery) {
  auto url = URL::fromString("http://h/a?x=1");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->URLByAppendingPathComponent("b c?d").absoluteString(), "http://h/a/b%20c%3Fd?x=1");
  EXPECT_EQ(URL::fromString("http://h")->URLByAppendingPathComponent("x").absoluteString(), "http://h/x");
  EXPECT_EQ(URL::fromString("http://h/dir/")->URLByAppendingPathComponent("\xe6\xad\x8c").absoluteString(),
            "http://h/dir/%E6%AD%8C");
}

TEST(URLTest, FileURLsAndEquality) {
  URL file = URL::fileURLWithPath("/tmp/a b#c");
  EXPECT_TRUE(file.isFileURL());
  EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20b%23c");
  EXPECT_EQ(file.path(), "/tmp/a b#c");
  EXPECT_EQ(*URL::fromString("http://h/x"), *URL::fromString("http://h/x"));
  EXPECT_NE(*URL::fromString("http://h/x"), *URL::fromString("http://h/x/"));
}

TEST(URLTest, PercentEncodingForQueriesAndWholeURLs) {
  EXPECT_EQ(net::percentEncode("a b&c=d/e?f~\xe4\xb8\xad", net::queryComponentAllowedCharacters()),
            "a%20b%26c%3Dd/e?f~%E4%B8%AD");
  EXPECT_EQ(net::percentEncode("[]", ""), "%5B%5D");
  // Whole-URL escaping keeps the separators and escapes only what may not stand in a URL.
  EXPECT_EQ(net::escapeForURL("http://h:81/GetPhoto.aspx?Flag=12&id=7/a b.jpg&time=1"),
            "http://h:81/GetPhoto.aspx?Flag=12&id=7/a%20b.jpg&time=1");
  EXPECT_EQ(net::escapeForURL("x\"<>[]{}|\\^`\xc3\xa9"), "x%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60%C3%A9");
  EXPECT_EQ(net::escapeForURL(":/?&=#%+;,@!$'()*~-._"), ":/?&=#%+;,@!$'()*~-._");
  EXPECT_EQ(net::percentDecode("a%20b%e4%B8%ad"), "a b\xe4\xb8\xad");
  EXPECT_FALSE(net::percentDecode("100%"));
  EXPECT_FALSE(net::percentDecode("%g1"));
}

TEST(URLRequestTest, HeaderNamesIgnoreCaseAndBodiesExcludeEachOther) {
  net::URLRequest request(URL::fromString("http://h/"));
  EXPECT_EQ(request.HTTPMethod(), "GET");
  EXPECT_EQ(request.timeoutInterval(), 60);
  EXPECT_FALSE(request.hasExplicitTimeout());
  request.setValue("text/plain", "Content-Type");
  request.setValue("application/json", "content-type");
  request.addValue("gzip", "Accept-Encoding");
  request.addValue("br", "ACCEPT-ENCODING");
  ASSERT_EQ(request.allHTTPHeaderFields().size(), 2u);
  EXPECT_EQ(request.allHTTPHeaderFields()[0].first, "Content-Type");
  EXPECT_EQ(request.valueForHTTPHeaderField("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(request.valueForHTTPHeaderField("accept-encoding"), "gzip, br");
  request.setValue(std::nullopt, "content-TYPE");
  EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type"));

  request.setHTTPBody(std::string("abc"));
  request.setHTTPBodyStream(net::InputStream::withData("xyz"));
  EXPECT_FALSE(request.HTTPBody());
  request.setHTTPBody(std::string("abc"));
  EXPECT_FALSE(request.HTTPBodyStream());
  request.setTimeoutInterval(10);
  EXPECT_TRUE(request.hasExplicitTimeout());
}

TEST(HTTPURLResponseTest, ReadsContentTypeLengthAndFileName) {
  net::HTTPURLResponse response(*URL::fromString("http://h/dir/photo.jpg?x=1"), 200, "HTTP/1.1",
                                {{"Content-Type", "Text/HTML; Charset=\"UTF-8\""},
                                 {"Content-Length", "1234"},
                                 {"Set-Cookie", "a=1"},
                                 {"set-cookie", "b=2"}});
  EXPECT_EQ(response.MIMEType(), "text/html");
  EXPECT_EQ(response.textEncodingName(), "utf-8");
  EXPECT_EQ(response.expectedContentLength(), 1234);
  EXPECT_EQ(response.valueForHTTPHeaderField("SET-COOKIE"), "a=1, b=2");
  EXPECT_EQ(response.suggestedFilename(), "photo.jpg");

  net::HTTPURLResponse bare(*URL::fromString("http://h/"), 204, "HTTP/1.1", {{"Content-Length", "12x"}});
  EXPECT_FALSE(bare.MIMEType());
  EXPECT_FALSE(bare.textEncodingName());
  EXPECT_EQ(bare.expectedContentLength(), -1);
  EXPECT_EQ(bare.suggestedFilename(), "Unknown");

  // A file name from the reply never names a directory.
  net::HTTPURLResponse hostile(*URL::fromString("http://h/x"), 200, "HTTP/1.1",
                               {{"Content-Disposition", "attachment; filename=\"../../etc/passwd\""}});
  EXPECT_EQ(hostile.suggestedFilename(), "passwd");
  EXPECT_EQ(net::HTTPURLResponse::localizedStringForStatusCode(404), "not found");
  EXPECT_EQ(net::HTTPURLResponse::localizedStringForStatusCode(599), "server error");
}

TEST(URLErrorTest, CarriesCodeDescriptionAndFailingURL) {
  core::Error error = net::URLError::make(net::URLError::TimedOut, "http://h/x");
  EXPECT_EQ(error.domain(), net::URLError::Domain);
  EXPECT_EQ(error.code(), -1001);
  EXPECT_EQ(error.localizedDescription(), "The request timed out.");
  EXPECT_EQ(*error.userInfo()[net::URLError::FailingURLStringKey].asString(), "http://h/x");
}

TEST(HostMapTest, ParsesTheEnvironmentFormatAndSkipsMalformedEntries) {
  auto entries = net::HostMap::parse(" Api.Example.com:80=127.0.0.1:8081, bad, x:1=y , h2:443=[::1]:8443,");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].host, "api.example.com");
  EXPECT_EQ(entries[0].port, 80);
  EXPECT_EQ(entries[0].toHost, "127.0.0.1");
  EXPECT_EQ(entries[0].toPort, 8081);
  EXPECT_EQ(entries[1].toHost, "::1");
  EXPECT_EQ(entries[1].toPort, 8443);
  EXPECT_TRUE(net::HostMap::parse("h:0=a:1").empty());
  EXPECT_TRUE(net::HostMap::parse("h:1=a:70000").empty());
}

TEST(HostMapTest, SetLookupAndConnectToEntries) {
  net::HostMap::clear();
  net::HostMap::set("Cloud.Example.com", 80, "127.0.0.1", 8081);
  net::HostMap::set("cloud.example.com", 80, "127.0.0.1", 8082);
  net::HostMap::set("v6.example.com", 443, "::1", 8443);
  auto hit = net::HostMap::lookup("CLOUD.example.com", 80);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->second, 8082);
  EXPECT_FALSE(net::HostMap::lookup("cloud.example.com", 443));
  auto entries = net::HostMap::connectToEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "cloud.example.com:80:127.0.0.1:8082");
  EXPECT_EQ(entries[1], "v6.example.com:443:[::1]:8443");
  net::HostMap::remove("cloud.example.com", 80);
  EXPECT_FALSE(net::HostMap::lookup("cloud.example.com", 80));
  net::HostMap::clear();
}

}  // namespace
