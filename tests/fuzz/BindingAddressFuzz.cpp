// Room binding addresses: the input is a scanned code's text, and the same bytes as the room
// token of its reply. An accepted code is the text unchanged on a cloud host at its default
// port; an accepted token resolves to a request under the binding host's "roominfo/".

#include <string>

#include "FuzzCheck.h"
#include "songs/BindingAddress.h"
#include "songs/CloudHosts.h"

namespace {

bool isCloudHost(std::string host) {
  for (char& c : host) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return host == kt::CloudHosts::binding || host == kt::CloudHosts::interfaceHost;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::bytes(data, size);

  const std::string logged = kt::BindingAddress::forLog(text);
  KT_FUZZ_CHECK(logged.size() <= 64 + 3);
  for (char c : logged) KT_FUZZ_CHECK(c >= ' ' && c <= '~');

  if (const std::optional<net::URL> code = kt::BindingAddress::scannedAddress(text)) {
    KT_FUZZ_CHECK(code->absoluteString() == text);
    KT_FUZZ_CHECK(code->host() && isCloudHost(*code->host()));
    const int port = code->scheme() == "http" ? 80 : 443;
    KT_FUZZ_CHECK(code->scheme() == "http" || code->scheme() == "https");
    KT_FUZZ_CHECK(code->port().value_or(port) == port);
  }

  if (kt::BindingAddress::isRoomToken(text)) {
    const std::optional<net::URL> base = net::URL::fromString(kt::CloudHosts::bindingBase());
    const std::optional<net::URL> room = net::URL::fromString(text, *base);
    KT_FUZZ_CHECK(room && room->scheme() == "http" && room->host() == std::string(kt::CloudHosts::binding));
    KT_FUZZ_CHECK(!room->port() && !room->query() && !room->fragment());
    KT_FUZZ_CHECK(room->percentEncodedPath() == "/roominfo/" + std::string(text));
  }
  return 0;
}
