/*
 * Converts a session configuration to and from a dictionary-shaped core::Value, and provides small
 * readers that pull typed fields out of such a dictionary. encodeSessionConfiguration writes each
 * setting under its own key. decodeSessionConfiguration reads the same keys back through
 * decodeDouble, decodeUnsignedInteger and decodeBool, each of which returns nullopt when a key is
 * missing or holds the wrong kind of value. When decoding, a setting that is absent or out of
 * range leaves the starting configuration's value in place, so a partial archive still yields a
 * usable configuration.
 */
#include "http/HCKeyedCoding.h"

#include "platform/net/URLSessionConfiguration.h"

#include <cmath>

namespace kt {

std::optional<std::string> archivedClassName(const core::Value& coder) {
  // Returns nullopt when the class key is missing or is not a string, and callers then choose
  // their own default name.
  if (const std::string* name = coder[HCCoderClassKey].asString()) return *name;
  return std::nullopt;
}

std::optional<uint64_t> decodeUnsignedInteger(const core::Value& coder, const std::string& key) {
  // A negative integer gives nullopt instead of wrapping to a huge unsigned value, so -1 cannot
  // slip past the range checks in decodeSessionConfiguration.
  if (auto n = coder[key].asInteger(); n && *n >= 0) return static_cast<uint64_t>(*n);
  return std::nullopt;
}

std::optional<double> decodeDouble(const core::Value& coder, const std::string& key) {
  const core::Value& value = coder[key];
  // A NaN or infinite real does not pass this branch; an integer such as 60 is then returned as
  // 60.0 by the next line.
  if (auto d = value.asReal(); d && std::isfinite(*d)) return *d;
  // A whole number written by a property-list or JSON round trip.
  if (auto n = value.asInteger()) return static_cast<double>(*n);
  return std::nullopt;
}

std::optional<bool> decodeBool(const core::Value& coder, const std::string& key) {
  const core::Value& value = coder[key];
  if (auto b = value.asBool()) return b;
  // Besides a stored boolean, only the integers 0 and 1 are read, as false and true; a 2 gives
  // nullopt and the caller keeps its default.
  if (auto n = value.asInteger(); n && (*n == 0 || *n == 1)) return *n == 1;
  return std::nullopt;
}

// Enumerations and the connection count are written as 64-bit integers, which the decoder reads
// back with decodeUnsignedInteger. The identifier key is written only when set, and on decoding
// its presence is what selects a background configuration.
core::Value encodeSessionConfiguration(const net::URLSessionConfiguration& configuration) {
  core::Value coder{core::Value::Dictionary{}};
  if (configuration.identifier()) coder.set("identifier", *configuration.identifier());
  coder.set("timeoutIntervalForRequest", configuration.timeoutIntervalForRequest());
  coder.set("timeoutIntervalForResource", configuration.timeoutIntervalForResource());
  coder.set("maximumBodyBytes", configuration.maximumBodyBytes());
  core::Value headers{core::Value::Dictionary{}};
  for (const auto& [field, value] : configuration.HTTPAdditionalHeaders()) headers.set(field, value);
  coder.set("HTTPAdditionalHeaders", std::move(headers));
  coder.set("HTTPMaximumConnectionsPerHost", static_cast<int64_t>(configuration.HTTPMaximumConnectionsPerHost()));
  coder.set("requestCachePolicy", static_cast<int64_t>(configuration.requestCachePolicy()));
  coder.set("allowsCellularAccess", configuration.allowsCellularAccess());
  coder.set("HTTPShouldSetCookies", configuration.HTTPShouldSetCookies());
  coder.set("HTTPShouldUsePipelining", configuration.HTTPShouldUsePipelining());
  coder.set("networkServiceType", static_cast<int64_t>(configuration.networkServiceType()));
  return coder;
}

std::optional<net::URLSessionConfiguration> decodeSessionConfiguration(const core::Value& coder) {
  // Anything other than a dictionary gives nullopt; HCURLSessionManager::create treats that as no
  // configuration and uses its JSON defaults.
  if (!coder.isDictionary()) return std::nullopt;
  const std::string* identifier = coder["identifier"].asString();
  net::URLSessionConfiguration configuration =
      identifier ? net::URLSessionConfiguration::backgroundSessionConfiguration(*identifier)
                 : net::URLSessionConfiguration::defaultSessionConfiguration();
  // A time-out must be a positive number of seconds.
  if (auto seconds = decodeDouble(coder, "timeoutIntervalForRequest"); seconds && *seconds > 0) {
    configuration.setTimeoutIntervalForRequest(*seconds);
  }
  if (auto seconds = decodeDouble(coder, "timeoutIntervalForResource"); seconds && *seconds > 0) {
    configuration.setTimeoutIntervalForResource(*seconds);
  }
  // A cap is kept only as a positive count: an archive cannot lift the limit.
  if (auto bytes = decodeUnsignedInteger(coder, "maximumBodyBytes"); bytes && *bytes > 0) {
    configuration.setMaximumBodyBytes(static_cast<int64_t>(*bytes));
  }
  // When this key holds a dictionary, the filtered list replaces the starting headers even if
  // every entry was dropped, which leaves no additional headers.
  if (const auto* headers = coder["HTTPAdditionalHeaders"].asDictionary()) {
    net::HeaderFields fields;
    for (const auto& [field, value] : *headers) {
      const std::string* text = value.asString();
      // A line break would end the header block early: such an entry is left out.
      if (!text || field.empty() || field.find_first_of("\r\n:") != std::string::npos ||
          text->find_first_of("\r\n") != std::string::npos) {
        continue;
      }
      fields.emplace_back(field, *text);
    }
    configuration.setHTTPAdditionalHeaders(std::move(fields));
  }
  // Counts outside 1 to 1024 are ignored; for example, 0 or 5000 keeps the starting value.
  if (auto count = decodeUnsignedInteger(coder, "HTTPMaximumConnectionsPerHost"); count && *count > 0 && *count <= 1024) {
    configuration.setHTTPMaximumConnectionsPerHost(static_cast<int>(*count));
  }
  // Values above 5 are skipped, so the cast only ever sees 0 through 5.
  if (auto policy = decodeUnsignedInteger(coder, "requestCachePolicy"); policy && *policy <= 5) {
    configuration.setRequestCachePolicy(static_cast<net::URLRequestCachePolicy>(*policy));
  }
  if (auto allows = decodeBool(coder, "allowsCellularAccess")) configuration.setAllowsCellularAccess(*allows);
  if (auto set = decodeBool(coder, "HTTPShouldSetCookies")) configuration.setHTTPShouldSetCookies(*set);
  if (auto use = decodeBool(coder, "HTTPShouldUsePipelining")) configuration.setHTTPShouldUsePipelining(*use);
  // Only 0 to 11, minus 5, 7 and 10, reach the cast; any other stored number keeps the starting
  // service type.
  if (auto type = decodeUnsignedInteger(coder, "networkServiceType");
      type && *type <= 11 && *type != 5 && *type != 7 && *type != 10) {
    configuration.setNetworkServiceType(static_cast<net::URLRequestNetworkServiceType>(*type));
  }
  return configuration;
}

}  // namespace kt
