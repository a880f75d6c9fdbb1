/*
 * Gives an identifier for the device and keeps it in the keychain, so later calls answer the
 * stored value instead of deriving a new one. When nothing usable is stored, UDID() picks a source
 * by the system version: the vendor identifier from 7.0 up, or the en0 hardware address from 2.0
 * up to 7.0. It then stores the result through settUDIDToKeyChain. Keychain items are generic
 * passwords tagged by kItemTag and placed in kAccessGroup. Each keychain call logs a failing
 * status and answers nullopt or false.
 */
#include "app/UDIDTools.h"

#include <cstdio>

#include "platform/core/Device.h"
#include "platform/core/Log.h"
#include "platform/core/TextEncoding.h"
#include "platform/core/Value.h"
#include "platform/security/Keychain.h"

namespace kt {
namespace {

constexpr const char* kGenericPassword = "genp";
constexpr const char* kItemTag = "UUID";  // the item's description and generic attribute

struct MacResult {
  Text address;
  std::string error;
};

// Formats the first six bytes of the hardware address as upper-case hex pairs joined by colons, so
// bytes 0A 1B 2C 3D 4E 5F give "0A:1B:2C:3D:4E:5F".
MacResult readMacAddress() {
  std::string error;
  auto bytes = core::Device::hardwareAddress("en0", &error);
  if (!bytes) return {std::nullopt, error};
  // Six pairs, five colons and the terminator fill the 18 bytes exactly.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", (*bytes)[0], (*bytes)[1], (*bytes)[2],
                (*bytes)[3], (*bytes)[4], (*bytes)[5]);
  // The hardware address identifies the device, as the identifier does: it stays out of the log.
  core::logFormat(core::LogLevel::Debug, "Mac Address: %s", core::kLogMask);
  return {std::string(text), {}};
}

}  // namespace

Text UDIDTools::UDID() {
  // A stored value wins, so the sources below are asked only when the keychain holds no readable
  // item.
  if (Text stored = getUDIDFromKeyChain()) return stored;

  // The system version read as a float, so "10.3.1" reads 10.3.
  const float version = static_cast<float>(core::parseDouble(core::Device::systemVersion()));
  Text identifier;
  // A version of 6.1 takes the hardware address. Below 2.0 neither source is asked, and the call
  // answers nullopt with nothing stored.
  if (version >= 7.0f) {
    identifier = UDID_iOS7();
  } else if (version >= 2.0f) {
    identifier = UDID_iOS6();
  }
  if (!identifier) return std::nullopt;
  // A failed store is logged there, but the identifier is still returned for this call.
  settUDIDToKeyChain(*identifier);
  return identifier;
}

Text UDIDTools::getUDIDFromKeyChain() {
  security::Query query;
  query.match.itemClass = kGenericPassword;
  query.match.description = kItemTag;
  query.match.generic = kItemTag;
  query.match.accessGroup = kAccessGroup;
  query.caseInsensitive = true;
  // At most one item comes back, which is why only front() is read below.
  query.limitOne = true;

  std::vector<security::Item> found;
  const security::Status status = security::Keychain::shared().copyMatching(query, &found);
  if (status == security::ItemNotFound) {
    core::logFormat(core::LogLevel::Debug, "KeyChain Item: %s not found!!!", kItemTag);
    return std::nullopt;
  }
  if (status != security::Success) {
    core::logFormat(core::LogLevel::Warning, "KeyChain Item query Error!!! Error code:%ld", static_cast<long>(status));
    return std::nullopt;
  }
  if (found.empty()) return std::nullopt;
  const std::string& data = found.front().data;
  // The item's value stays out of the log, as every keychain value does.
  core::logFormat(core::LogLevel::Debug, "KeyChain Item: %s", core::kLogMask);
  // Data that is not valid UTF-8 counts as nothing stored, so UDID() derives an identifier again
  // and overwrites the item.
  if (!core::isValidUtf8(data)) return std::nullopt;
  return data;
}

bool UDIDTools::settUDIDToKeyChain(const std::string& identifier) {
  // An existing item has its value replaced rather than a second item added. This path answers
  // true whatever the update returns.
  if (getUDIDFromKeyChain()) {
    updateUDIDInKeyChain(identifier);
    return true;
  }
  security::Item item;
  item.attributes.itemClass = kGenericPassword;
  item.attributes.description = kItemTag;
  item.attributes.generic = kItemTag;
  item.attributes.account = "";
  item.attributes.label = "";
  item.attributes.accessGroup = kAccessGroup;
  item.data = identifier;
  const security::Status status = security::Keychain::shared().add(item);
  if (status != security::Success) {
    core::logFormat(core::LogLevel::Warning, "Add KeyChain Item Error!!! Error Code:%ld", static_cast<long>(status));
    return false;
  }
  core::logLine(core::LogLevel::Debug, "Add KeyChain Item Success!!!");
  return true;
}

bool UDIDTools::updateUDIDInKeyChain(const std::string& identifier) {
  // Matched by class and generic attribute only, with no description or access group.
  security::Query query;
  query.match.itemClass = kGenericPassword;
  query.match.generic = kItemTag;
  query.caseInsensitive = true;
  query.limitOne = true;

  security::Keychain& keychain = security::Keychain::shared();
  std::vector<security::Item> found;
  if (keychain.copyMatching(query, &found) != security::Success || found.empty()) return false;

  // Search by the found item's own attributes; change the tag attributes and the value.
  security::Query search;
  // The found item's own attributes serve as the search, so the update reaches that item.
  search.match = found.front().attributes;
  search.match.itemClass = kGenericPassword;
  security::Attributes changes;
  changes.description = kItemTag;
  changes.generic = kItemTag;
  const security::Status status = keychain.update(search, changes, identifier);
  if (status != security::Success) {
    core::logFormat(core::LogLevel::Warning, "Update KeyChain Item Error!!! Error Code:%ld", static_cast<long>(status));
    return false;
  }
  core::logLine(core::LogLevel::Debug, "Update KeyChain Item Success!!!");
  return true;
}

bool UDIDTools::removeUDIDFromKeyChain() {
  security::Query query;
  // Matched by class and generic attribute only, like the update's lookup.
  query.match.itemClass = kGenericPassword;
  query.match.generic = kItemTag;
  const security::Status status = security::Keychain::shared().remove(query);
  if (status != security::Success) {
    core::logFormat(core::LogLevel::Warning, "delete UUID from KeyChain Error!!! Error code:%ld",
                    static_cast<long>(status));
    return false;
  }
  core::logLine(core::LogLevel::Debug, "delete success!!!");
  return true;
}

std::string UDIDTools::UDID_iOS7() { return core::Device::vendorIdentifier(); }

Text UDIDTools::UDID_iOS6() {
  // A failure to read the address gives no identifier: its error text must never be stored
  // as if it identified the device.
  MacResult result = readMacAddress();
  if (!result.address) core::logFormat(core::LogLevel::Warning, "Error: %s", result.error.c_str());
  return result.address;
}

std::string UDIDTools::getMacAddress() {
  MacResult result = readMacAddress();
  if (result.address) return *result.address;
  // Unlike UDID_iOS6, a failure here answers the error text itself after logging it.
  core::logFormat(core::LogLevel::Warning, "Error: %s", result.error.c_str());
  return result.error;
}

}  // namespace kt
