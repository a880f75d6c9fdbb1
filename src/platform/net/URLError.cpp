/*
 * Builds core::Error values in the URL error domain. descriptionFor maps each code to the text
 * shown to the user, and any other code gets a generic text. The make overloads store that text
 * under the localized-description key and, when it is non-empty, the failing URL under
 * FailingURLStringKey. tooLarge and totalTimeExceeded go through the three-argument make with a
 * description that names the limit that was passed.
 */
#include "platform/net/URLError.h"

#include <cstdio>

namespace net {

std::string URLError::descriptionFor(int64_t code) {
  switch (code) {
    case Cancelled: return "cancelled";
    case BadURL: return "unsupported URL";
    case TimedOut: return "The request timed out.";
    case UnsupportedURL: return "unsupported URL";
    case CannotFindHost: return "A server with the specified hostname could not be found.";
    case CannotConnectToHost: return "Could not connect to the server.";
    case NetworkConnectionLost: return "The network connection was lost.";
    case HTTPTooManyRedirects: return "too many HTTP redirects";
    case ResourceUnavailable: return "resource unavailable";
    case NotConnectedToInternet: return "The Internet connection appears to be offline.";
    case BadServerResponse: return "The server returned a bad response.";
    case UserCancelledAuthentication: return "The user cancelled authentication.";
    case CannotDecodeContentData: return "The data couldn\u2019t be decoded.";
    case RequestBodyStreamExhausted: return "The request body stream could not be read again.";
    case AppTransportSecurityRequiresSecureConnection:
      return "A redirect from a secure address to an insecure one was refused.";
    case DataLengthExceedsMaximum: return "The reply is larger than the bytes allowed.";
    case SecureConnectionFailed: return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case ServerCertificateUntrusted: return "The certificate for this server is invalid.";
    case CannotCreateFile: return "The file could not be created.";
    case CannotOpenFile: return "The file could not be opened.";
    case CannotMoveFile: return "The file could not be moved.";
    case CannotWriteToFile: return "The file could not be written.";
    // Reached by Unknown and by every code not listed above, including positive ones.
    default: return "An unknown error occurred.";
  }
}

core::Error URLError::make(int64_t code, const std::string& failingURL) {
  // The description comes from the code alone; use the three-argument overload when the text must
  // carry a number.
  return make(code, failingURL, descriptionFor(code));
}

core::Error URLError::make(int64_t code, const std::string& failingURL, const std::string& description) {
  core::Value info;
  info.set(core::Error::LocalizedDescriptionKey, description);
  // An empty failingURL leaves the key out of the user info entirely instead of storing an empty
  // string.
  if (!failingURL.empty()) info.set(FailingURLStringKey, failingURL);
  return core::Error(Domain, code, std::move(info));
}

core::Error URLError::tooLarge(int64_t limit, const std::string& failingURL) {
  // For example, a limit of 1048576 gives "The reply is larger than the 1048576 bytes allowed.",
  // replacing the fixed text descriptionFor has for this code.
  return make(DataLengthExceedsMaximum, failingURL,
              "The reply is larger than the " + std::to_string(limit) + " bytes allowed.");
}

core::Error URLError::totalTimeExceeded(double seconds, const std::string& failingURL) {
  char text[128];
  // %g prints 30 as "30" and 2.5 as "2.5". snprintf cuts the text to fit the 128-byte buffer and
  // always ends it with a terminating zero.
  std::snprintf(text, sizeof text, "The request took longer than the %g seconds allowed for the whole load.", seconds);
  return make(TimedOut, failingURL, text);
}

}  // namespace net
