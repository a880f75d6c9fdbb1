#include "songs/BindingAddress.h"

#include "songs/CloudHosts.h"

#include <algorithm>

namespace kt {

namespace {

bool sameHost(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// A byte a token's path segment may hold: RFC 3986's pchar without ":" (before the first "/" it
// would read as a scheme, "http:..."), so no "?" or "#" (they end the path), no "/" (it splits
// segments), no "\" (some servers read it as "/"). "%" is checked with its two hex digits.
bool isSegmentByte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  static constexpr std::string_view kOthers = "-._~!$&'()*+,;=@%";
  return kOthers.find(c) != std::string_view::npos;
}

bool isSafeSegment(std::string_view segment) {
  // An empty segment would be a leading "/" (the host's root), a "//" (a new host when it
  // leads) or an empty step a server may fold away.
  if (segment.empty() || !std::ranges::all_of(segment, isSegmentByte)) return false;
  // Decoded as a server may decode it: no dot segment ("%2e%2e" too) and no hidden separator.
  std::optional<std::string> decoded = net::percentDecode(segment);
  if (!decoded || *decoded == "." || *decoded == "..") return false;
  return decoded->find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

}  // namespace

std::optional<net::URL> BindingAddress::scannedAddress(std::string_view text) {
  std::optional<net::URL> url = net::URL::fromString(text);
  if (!url || !url->host() || url->user() || url->password()) return std::nullopt;
  const int defaultPort = url->scheme() == "http" ? 80 : url->scheme() == "https" ? 443 : 0;
  if (defaultPort == 0 || url->port().value_or(defaultPort) != defaultPort) return std::nullopt;
  const std::string& host = *url->host();
  if (!sameHost(host, CloudHosts::binding) && !sameHost(host, CloudHosts::interfaceHost)) return std::nullopt;
  return url;
}

bool BindingAddress::isRoomToken(std::string_view token) {
  // One or more safe segments joined by single "/": a relative path without dot segments,
  // query or fragment, which every resolution keeps under the base.
  for (size_t start = 0;;) {
    size_t slash = token.find('/', start);
    if (!isSafeSegment(token.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string BindingAddress::forLog(std::string_view text, size_t limit) {
  std::string out;
  for (char c : text.substr(0, limit)) out += c >= ' ' && c <= '~' ? c : '?';
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace kt
