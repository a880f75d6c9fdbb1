#pragma once

// What room binding trusts of a scanned code. Anyone can print a code, so its address is fetched
// only on the cloud service's own hosts, and the room token the reply gives is used only as a
// path under the binding host's "roominfo/": a code must never send the tablet to another host
// of the venue's network, nor bind it to a room that such a host names.

#include "platform/net/URL.h"

#include <optional>
#include <string>
#include <string_view>

namespace kt {

class BindingAddress {
 public:
  // The scanned text as the address of binding step 1: an http or https URL on the binding host
  // or the interface host (letter case aside), at its scheme's default port, without a user or
  // password. Nothing for anything else.
  static std::optional<net::URL> scannedAddress(std::string_view text);
  // Whether the room token may be the path of binding step 2 (resolved against the binding
  // base "http://<binding host>/roominfo/"), so that the request stays under that base.
  static bool isRoomToken(std::string_view token);
  // A text from outside as a log line may show it: at most `limit` bytes, every byte that is not
  // printable ASCII as "?", and "..." where it was cut.
  static std::string forLog(std::string_view text, size_t limit = 64);
};

}  // namespace kt
