#include "http/HCHTTPRequestSerializer.h"
#include "http/HCJSONRequestSerializer.h"
#include "http/HCPropertyListRequestSerializer.h"
#include "http/HCQueryStringPair.h"
#include "platform/core/Json.h"
#include "platform/core/PropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "platform/core/Device.h"

namespace kt {
namespace {

using core::Value;

Value dict(std::initializer_list<std::pair<const std::string, Value>> entries) { return Value(Value::Dictionary(entries)); }

TEST(QueryString, FlattensSortsAndEscapes) {
  // Keys sorted by text, nested dictionaries as a[x], arrays as a[], null as the field alone.
  Value parameters = dict({{"b", 1}, {"a", dict({{"y", "x y"}, {"x", Value(Value::Array{1, 2})}})}, {"c", nullptr}});
  EXPECT_EQ(queryStringFromParameters(parameters), "a%5Bx%5D%5B%5D=1&a%5Bx%5D%5B%5D=2&a%5By%5D=x%20y&b=1&c");
  // Numeric keys sort by their text, upper case before lower case.
  EXPECT_EQ(queryStringFromParameters(dict({{"9", 1}, {"10", 2}, {"a", 3}, {"Z", 4}})), "10=2&9=1&Z=4&a=3");
  EXPECT_EQ(queryStringFromParameters(Value(Value::Dictionary{})), "");
}

TEST(QueryString, AllowedCharactersAndUtf8) {
  EXPECT_EQ(escapeQueryComponent("zuK歌榜"), "zuK%E6%AD%8C%E6%A6%9C");
  EXPECT_EQ(escapeQueryComponent("aZ09-._~/?"), "aZ09-._~/?");
  EXPECT_EQ(escapeQueryComponent(":#[]@!$&'()*+,;= %"), "%3A%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%20%25");
  // A long text with a composed character across the 50th unit encodes as one piece would.
  std::string text = std::string(49, 'a') + "\xF0\x9F\x98\x80" + "e\xCC\x81" + std::string(60, 'b');
  EXPECT_EQ(escapeQueryComponent(text),
            std::string(49, 'a') + "%F0%9F%98%80e%CC%81" + std::string(60, 'b'));
  // Keys are escaped like values; values use their text form.
  EXPECT_EQ(queryStringFromParameters(dict({{"歌 名", true}, {"r", 1.5}})), "r=1.5&%E6%AD%8C%20%E5%90%8D=1");
}

class RequestSerializerTest : public ::testing::Test {
 protected:
  void SetUp() override { HCHTTPRequestSerializer::setPreferredLanguages(std::vector<std::string>{"zh-Hans-CN", "en"}); }
  void TearDown() override { HCHTTPRequestSerializer::setPreferredLanguages(std::nullopt); }
};

TEST_F(RequestSerializerTest, ParametersGoIntoQueryOrBody) {
  HCHTTPRequestSerializer serializer;
  Value parameters = dict({{"type", "歌"}, {"id", 7}});
  for (const char* method : {"GET", "HEAD", "DELETE", "get"}) {
    auto request = serializer.requestWithMethod(method, "http://h/p", parameters, nullptr);
    ASSERT_TRUE(request && request->url());
    EXPECT_EQ(request->url()->absoluteString(), "http://h/p?id=7&type=%E6%AD%8C") << method;
    EXPECT_FALSE(request->HTTPBody());
  }
  auto withQuery = serializer.requestWithMethod("GET", "http://h/p?x=1", parameters, nullptr);
  EXPECT_EQ(withQuery->url()->absoluteString(), "http://h/p?x=1&id=7&type=%E6%AD%8C");
  auto none = serializer.requestWithMethod("GET", "http://h/p", Value(), nullptr);
  EXPECT_EQ(none->url()->absoluteString(), "http://h/p");
  auto empty = serializer.requestWithMethod("GET", "http://h/p", Value(Value::Dictionary{}), nullptr);
  EXPECT_EQ(empty->url()->absoluteString(), "http://h/p");

  auto post = serializer.requestWithMethod("POST", "http://h/p", parameters, nullptr);
  EXPECT_EQ(post->url()->absoluteString(), "http://h/p");
  EXPECT_EQ(post->HTTPBody(), "id=7&type=%E6%AD%8C");
  EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
  // A body method always gets a body and a type.
  auto bare = serializer.requestWithMethod("POST", "http://h/p", Value(), nullptr);
  EXPECT_EQ(bare->HTTPBody(), "");
  EXPECT_EQ(bare->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
  // A text that is not a URL gives a request without one.
  auto bad = serializer.requestWithMethod("GET", "not a url", parameters, nullptr);
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->url());
}

TEST_F(RequestSerializerTest, ParametersGoBeforeTheFragment) {
  HCHTTPRequestSerializer serializer;
  Value parameters = dict({{"k", "v"}, {"n", 1}});
  auto plain = serializer.requestWithMethod("GET", "http://h/p#frag", parameters, nullptr);
  ASSERT_TRUE(plain && plain->url());
  EXPECT_EQ(plain->url()->absoluteString(), "http://h/p?k=v&n=1#frag");
  EXPECT_EQ(plain->url()->query(), "k=v&n=1");
  EXPECT_EQ(plain->url()->fragment(), "frag");

  auto withQuery = serializer.requestWithMethod("GET", "http://h/p?x=1#top?not=query", parameters, nullptr);
  ASSERT_TRUE(withQuery && withQuery->url());
  EXPECT_EQ(withQuery->url()->absoluteString(), "http://h/p?x=1&k=v&n=1#top?not=query");
  EXPECT_EQ(withQuery->url()->query(), "x=1&k=v&n=1");
  EXPECT_EQ(withQuery->url()->fragment(), "top?not=query");

  auto emptyFragment = serializer.requestWithMethod("DELETE", "http://h/p#", parameters, nullptr);
  ASSERT_TRUE(emptyFragment && emptyFragment->url());
  EXPECT_EQ(emptyFragment->url()->absoluteString(), "http://h/p?k=v&n=1#");
}

TEST_F(RequestSerializerTest, QueryStyleAndCallback) {
  HCHTTPRequestSerializer serializer;
  serializer.setQueryStringSerializationWithStyle(1);
  Value parameters = dict({{"a", 1}});
  EXPECT_EQ(serializer.requestWithMethod("GET", "http://h/p", parameters, nullptr)->url()->absoluteString(), "http://h/p");
  EXPECT_EQ(serializer.requestWithMethod("POST", "http://h/p", parameters, nullptr)->HTTPBody(), "");

  serializer.setQueryStringSerializationWithBlock(
      [](const net::URLRequest&, const Value& p, std::optional<core::Error>&) -> std::optional<std::string> {
        return "n=" + std::to_string(p.size());
      });
  EXPECT_EQ(serializer.requestWithMethod("GET", "http://h/p", parameters, nullptr)->url()->absoluteString(),
            "http://h/p?n=1");
  serializer.setQueryStringSerializationWithBlock(
      [](const net::URLRequest&, const Value&, std::optional<core::Error>& error) -> std::optional<std::string> {
        error = core::Error("custom", 42);
        return std::nullopt;
      });
  core::Error error;
  EXPECT_FALSE(serializer.requestWithMethod("GET", "http://h/p", parameters, &error));
  EXPECT_EQ(error.domain(), "custom");
  EXPECT_EQ(error.code(), 42);
  // Setting a style clears the callback.
  serializer.setQueryStringSerializationWithStyle(0);
  EXPECT_EQ(serializer.requestWithMethod("GET", "http://h/p", parameters, nullptr)->url()->absoluteString(),
            "http://h/p?a=1");
}

TEST_F(RequestSerializerTest, DefaultHeaders) {
  HCHTTPRequestSerializer serializer;
  EXPECT_EQ(serializer.valueForHTTPHeaderField("Accept-Language"), "zh-Hans-CN;q=1, en;q=0.9");
  auto agent = serializer.valueForHTTPHeaderField("User-Agent");
  ASSERT_TRUE(agent);
  EXPECT_EQ(*agent, "ktv_client/1.0 (Tablet; iOS " + core::Device::systemVersion() + "; Scale/2.00)");

  EXPECT_EQ(HCHTTPRequestSerializer::acceptLanguageFor({"zh-Hans-CN", "en", "ja", "fr", "de", "es", "it"}),
            "zh-Hans-CN;q=1, en;q=0.9, ja;q=0.8, fr;q=0.7, de;q=0.6, es;q=0.5");
  EXPECT_EQ(HCHTTPRequestSerializer::acceptLanguageFor({}), "");
  EXPECT_EQ(HCHTTPRequestSerializer::asciiHeaderText("KTV/1.0 (包厢; Scale/2.00)"), "KTV/1.0 (; Scale/2.00)");

  // A header already on the request wins; a read after a write sees it.
  serializer.setValue(std::string("default"), "X-Test");
  EXPECT_EQ(serializer.valueForHTTPHeaderField("x-test"), "default");
  net::URLRequest request(net::URL::fromString("http://h/"));
  request.setValue(std::string("mine"), "X-Test");
  auto built = serializer.requestBySerializingRequest(request, Value(), nullptr);
  EXPECT_EQ(built->valueForHTTPHeaderField("X-Test"), "mine");
  EXPECT_TRUE(built->valueForHTTPHeaderField("Accept-Language"));
  serializer.setValue(std::nullopt, "X-Test");
  EXPECT_FALSE(serializer.valueForHTTPHeaderField("X-Test"));

  serializer.setAuthorizationHeaderFieldWithUsername("Aladdin", "open sesame");
  EXPECT_EQ(serializer.valueForHTTPHeaderField("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  serializer.clearAuthorizationHeader();
  EXPECT_FALSE(serializer.valueForHTTPHeaderField("Authorization"));

  // A copy carries the headers but is independent.
  serializer.setValue(std::string("1"), "X-Copy");
  auto copy = serializer.copy();
  serializer.setValue(std::string("2"), "X-Copy");
  EXPECT_EQ(copy->valueForHTTPHeaderField("X-Copy"), "1");
}

TEST_F(RequestSerializerTest, LineBreaksInHeadersAreRefused) {
  HCHTTPRequestSerializer serializer;
  core::Error error;
  EXPECT_FALSE(serializer.setValue(std::string("a\r\nInjected: 1"), "X-Test", &error));
  EXPECT_EQ(error.domain(), HCRequestSerializationErrorDomain);
  EXPECT_FALSE(serializer.setValue(std::string("v"), "X\nTest"));
  EXPECT_FALSE(serializer.valueForHTTPHeaderField("X-Test"));
}

TEST_F(RequestSerializerTest, RequestHeadersWithLineBreaksAreRefused) {
  HCHTTPRequestSerializer serializer;
  net::URLRequest request(net::URL::fromString("http://h/"));
  request.setValue(std::string("x\ry"), "X-Bad");
  core::Error error;
  EXPECT_FALSE(serializer.requestBySerializingRequest(request, Value(), &error));
  EXPECT_EQ(error.domain(), HCRequestSerializationErrorDomain);
}

TEST_F(RequestSerializerTest, MirroredPropertiesOnlyOnceSet) {
  HCHTTPRequestSerializer serializer;
  auto fresh = serializer.requestWithMethod("GET", "http://h/", Value(), nullptr);
  EXPECT_FALSE(fresh->hasExplicitTimeout());
  EXPECT_TRUE(fresh->HTTPShouldHandleCookies());  // the request's own default, not the serializer's zero
  serializer.setTimeoutInterval(10);
  serializer.setHTTPShouldHandleCookies(false);
  auto request = serializer.requestWithMethod("GET", "http://h/", Value(), nullptr);
  EXPECT_EQ(request->timeoutInterval(), 10);
  EXPECT_FALSE(request->HTTPShouldHandleCookies());
  EXPECT_EQ(serializer.mutableObservedChangedKeyPaths(),
            (std::set<std::string>{"HTTPShouldHandleCookies", "timeoutInterval"}));
}

TEST_F(RequestSerializerTest, JsonAndPropertyListBodies) {
  auto json = HCJSONRequestSerializer::serializer();
  Value parameters = dict({{"a", 1}, {"b", Value(Value::Array{"x", nullptr})}});
  auto post = json->requestWithMethod("POST", "http://h/p", parameters, nullptr);
  ASSERT_TRUE(post);
  EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/json");
  EXPECT_EQ(core::Json::parse(*post->HTTPBody()), parameters);
  // Query methods behave as the base serializer.
  EXPECT_EQ(json->requestWithMethod("GET", "http://h/p", dict({{"a", 1}}), nullptr)->url()->absoluteString(),
            "http://h/p?a=1");
  // Without parameters: neither body nor type.
  auto bare = json->requestWithMethod("POST", "http://h/p", Value(), nullptr);
  EXPECT_FALSE(bare->HTTPBody());
  EXPECT_FALSE(bare->valueForHTTPHeaderField("Content-Type"));
  // Parameters without a JSON form: no request, an error.
  core::Error error;
  EXPECT_FALSE(json->requestWithMethod("POST", "http://h/p", dict({{"d", Value::data("\x01")}}), &error));
  EXPECT_EQ(error.domain(), HCRequestSerializationErrorDomain);
  ASSERT_TRUE(error.underlying());

  auto plist = HCPropertyListRequestSerializer::serializer();
  Value plain = dict({{"a", 1}, {"s", "歌"}});
  auto put = plist->requestWithMethod("PUT", "http://h/p", plain, nullptr);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->valueForHTTPHeaderField("Content-Type"), "application/x-plist");
  EXPECT_EQ(core::PropertyList::parse(*put->HTTPBody()), plain);
  core::Error plistError;
  EXPECT_FALSE(plist->requestWithMethod("POST", "http://h/p", dict({{"n", nullptr}}), &plistError));
  EXPECT_EQ(plistError.domain(), HCRequestSerializationErrorDomain);
}

// What a serializer makes of a request: the URL, the headers in name order and the body, or
// "none" when it refuses.
std::string summary(const std::optional<net::URLRequest>& request) {
  if (!request) return "none";
  std::string text = request->url() ? request->url()->absoluteString() : "(no URL)";
  auto headers = request->allHTTPHeaderFields();
  std::sort(headers.begin(), headers.end());
  for (const auto& [name, value] : headers) text += "\n" + name + ": " + value;
  return text + "\n\n" + request->HTTPBody().value_or("(no body)");
}

// An archive as it is stored: written as a property list and read back.
Value stored(const Value& archive) {
  auto bytes = core::PropertyList::serialize(archive);
  EXPECT_TRUE(bytes);
  return core::PropertyList::parse(bytes.value_or("")).value_or(Value());
}

TEST_F(RequestSerializerTest, CopiesAndArchivesKeepTheKindAndSettings) {
  auto http = HCHTTPRequestSerializer::serializer();
  auto json = HCJSONRequestSerializer::serializerWithWritingOptions(HCJSONRequestSerializer::PrettyPrinted);
  auto plist = HCPropertyListRequestSerializer::serializerWithFormat(200, 3);  // a format that is not written
  const Value parameters = dict({{"room", "R 1"}, {"n", 2}});
  for (const std::shared_ptr<HCHTTPRequestSerializer>& original :
       std::vector<std::shared_ptr<HCHTTPRequestSerializer>>{http, json, plist}) {
    original->setValue(std::string("k1"), "X-Room");
    original->setTimeoutInterval(10);
    const auto copy = original->copy();
    const auto decoded = HCHTTPRequestSerializer::initWithCoder(stored(original->encodeWithCoder()));
    // Style 1 from here on: a copy made before it keeps style 0.
    original->setQueryStringSerializationWithStyle(1);
    const auto copyWithStyle = original->copy();
    const auto decodedWithStyle = HCHTTPRequestSerializer::initWithCoder(stored(original->encodeWithCoder()));
    for (const auto& other : {copy, decoded, copyWithStyle, decodedWithStyle}) {
      ASSERT_TRUE(other);
      EXPECT_EQ(typeid(*other), typeid(*original)) << original->className();
      EXPECT_EQ(other->valueForHTTPHeaderField("X-Room"), "k1");
    }
    for (const char* method : {"POST", "GET"}) {
      for (const auto& other : {copyWithStyle, decodedWithStyle}) {
        EXPECT_EQ(summary(other->requestWithMethod(method, "http://h/p", parameters, nullptr)),
                  summary(original->requestWithMethod(method, "http://h/p", parameters, nullptr)))
            << original->className() << " " << method;
      }
    }
    EXPECT_EQ(copy->requestWithMethod("GET", "http://h/p", parameters, nullptr)->url()->absoluteString(),
              "http://h/p?n=2&room=R%201");
    // Only a copy keeps the request properties; an archive holds the headers and the style.
    EXPECT_EQ(copy->requestWithMethod("GET", "http://h/p", Value(), nullptr)->timeoutInterval(), 10);
    EXPECT_EQ(decoded->requestWithMethod("GET", "http://h/p", Value(), nullptr)->timeoutInterval(),
              net::URLRequest::DefaultTimeoutInterval);
  }
  // The subclasses' own settings.
  auto jsonCopy = std::dynamic_pointer_cast<HCJSONRequestSerializer>(json->copy());
  ASSERT_TRUE(jsonCopy);
  EXPECT_EQ(jsonCopy->writingOptions(), HCJSONRequestSerializer::PrettyPrinted);
  EXPECT_EQ(jsonCopy->requestWithMethod("POST", "http://h/p", parameters, nullptr)->valueForHTTPHeaderField("Content-Type"),
            "application/json");
  for (const auto& other : {plist->copy(), HCHTTPRequestSerializer::initWithCoder(stored(plist->encodeWithCoder()))}) {
    auto plistOther = std::dynamic_pointer_cast<HCPropertyListRequestSerializer>(other);
    ASSERT_TRUE(plistOther);
    EXPECT_EQ(plistOther->format(), 200u);
    EXPECT_EQ(plistOther->writeOptions(), 3u);
  }
}

TEST_F(RequestSerializerTest, DecodingLeavesOutWhatDoesNotBelong) {
  Value archive = HCJSONRequestSerializer::serializer()->encodeWithCoder();
  EXPECT_EQ(archive["$class"].stringValue(), "HCJSONRequestSerializer");
  ASSERT_TRUE(archive["mutableHTTPRequestHeaders"].isDictionary());
  Value headers = dict({{"X-Good", "1"}, {"X-Bad", "a\r\nHost: evil"}, {"X-Number", 5}});
  archive.set("mutableHTTPRequestHeaders", headers);
  archive.set("queryStringSerializationStyle", -1);
  archive.set("writingOptions", "pretty");
  auto decoded = std::dynamic_pointer_cast<HCJSONRequestSerializer>(HCHTTPRequestSerializer::initWithCoder(archive));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->HTTPRequestHeaders(), (net::HeaderFields{{"X-Good", "1"}}));
  EXPECT_EQ(decoded->queryStringSerializationStyle(), 0u);
  EXPECT_EQ(decoded->writingOptions(), 0u);
  // An archive of another class, or no archive at all, gives nothing.
  archive.set("$class", "HCImageResponseSerializer");
  EXPECT_FALSE(HCHTTPRequestSerializer::initWithCoder(archive));
  EXPECT_FALSE(HCHTTPRequestSerializer::initWithCoder(Value("text")));
}

}  // namespace
}  // namespace kt
