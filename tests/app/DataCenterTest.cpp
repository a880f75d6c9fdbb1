/*
 * Tests the shared DataCenter: a fresh instance's defaults, its masked UDID log line, and
 * UserInfo's SysTime round trip. They also check that forwardNoticeCode posts
 * kDataCenterNotification synchronously, with the center as sender and "code" and "detail" strings
 * in userInfo, even from inside an observer's callback. The fixture resets both singletons before
 * and after each test, so each test starts from fresh instances.
 */
#include "app/DataCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/core/Device.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Value.h"
#include "support/TempHome.h"

namespace kt {
namespace {

class DataCenterTest : public support::TempHomeTest {
 protected:
  // The identifier is fixed before the reset, so the UDID read by the new instance is the value
  // checked below.
  void SetUp() override {
    core::Device::setVendorIdentifierForTesting("0F0F0F0F-2222-3333-4444-555555555555");
    DataCenter::resetSharedInstanceForTesting();
    UserInfo::resetSharedInstanceForTesting();
  }
  // Resets again and clears the identifier, so no instance or test identifier carries into other
  // tests.
  void TearDown() override {
    DataCenter::resetSharedInstanceForTesting();
    UserInfo::resetSharedInstanceForTesting();
    core::Device::setVendorIdentifierForTesting(std::nullopt);
  }
};

TEST_F(DataCenterTest, FreshRecordBeforeAnyBind) {
  std::vector<std::string> log;
  // The sink is swapped only around the first sharedInstance() call, so the UDID line has to be
  // logged while the instance is created. The old sink is restored before any check runs.
  auto previous = core::setLogSink([&](const std::string& line) { log.push_back(line); });
  DataCenter& center = DataCenter::sharedInstance();
  core::setLogSink(previous);

  EXPECT_EQ(&center, &DataCenter::sharedInstance());
  // These are the defaults of a record never bound: price id "1", gongGuanPos 0 and every optional
  // field empty.
  EXPECT_EQ(center.priceId(), "1");
  EXPECT_FALSE(center.roomNo().has_value());
  EXPECT_FALSE(center.clerkNo().has_value());
  EXPECT_FALSE(center.masterID().has_value());
  EXPECT_FALSE(center.currentBillListArray().has_value());
  EXPECT_EQ(center.gongGuanPos(), 0);
  EXPECT_EQ(center.UDID(), "0F0F0F0F-2222-3333-4444-555555555555");
  // The log line masks the identifier instead of printing its value.
  EXPECT_NE(std::find(log.begin(), log.end(), "UDID:****"), log.end());

  // SysTime starts empty and then returns exactly what setSysTime stored.
  EXPECT_FALSE(UserInfo::sharUserInfo().SysTime().has_value());
  UserInfo::sharUserInfo().setSysTime("2026-12-07");
  EXPECT_EQ(UserInfo::sharUserInfo().SysTime(), "2026-12-07");
}

// One delivered notification copied out. "?" marks a code or detail that was missing or not a
// string.
struct Received {
  std::string name;
  void* object;
  std::string code;
  std::string detail;
};

TEST_F(DataCenterTest, BusPostsSynchronouslyWithCodeAndDetail) {
  DataCenter& center = DataCenter::sharedInstance();
  std::vector<Received> received;
  // A nullptr object filter receives this name from every sender, which the dialog post below
  // relies on.
  core::Observation observer(core::NotificationCenter::defaultCenter(), kDataCenterNotification, nullptr,
                             [&](const core::Notification& note) {
                               const std::string* code = note.userInfo["code"].asString();
                               const std::string* detail = note.userInfo["detail"].asString();
                               received.push_back({note.name, note.object, code ? *code : "?", detail ? *detail : "?"});
                             });

  center.forwardNoticeCode("tcpMsg", "000013\r\n60\r\n");
  ASSERT_EQ(received.size(), 1u);  // delivered before the call returned
  // The sender recorded is the center itself.
  EXPECT_EQ(received[0].object, &center);
  EXPECT_EQ(received[0].code, "tcpMsg");
  EXPECT_EQ(received[0].detail, "000013\r\n60\r\n");

  center.forwardNoticeCode("sysMsg", "serverConnected");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].detail, "serverConnected");

  // Observers take the name from any sender: the dish dialog's own post reaches them too.
  int dialog = 0;
  core::Value::Dictionary info;
  info["code"] = core::Value("updateData");
  info["detail"] = core::Value("");
  core::NotificationCenter::defaultCenter().post(kDataCenterNotification, &dialog, core::Value(info));
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2].object, &dialog);
  EXPECT_EQ(received[2].code, "updateData");
}

TEST_F(DataCenterTest, ObserverMaySendFromInsideThePost) {
  // A decoder answering a frame posts again from inside its callback; both complete in order.
  DataCenter& center = DataCenter::sharedInstance();
  std::vector<std::string> order;
  // The token is removed explicitly below, so later posts cannot reach a lambda whose captured
  // locals are gone.
  auto token = core::NotificationCenter::defaultCenter().addObserver(
      kDataCenterNotification, nullptr, [&](const core::Notification& note) {
        const std::string detail = *note.userInfo["detail"].asString();
        order.push_back("begin " + detail);
        // Only the first detail triggers a nested post, so the recursion stops after one level.
        if (detail == "serverConnected") center.forwardNoticeCode("tcpMsg", "reply");
        order.push_back("end " + detail);
      });
  center.forwardNoticeCode("sysMsg", "serverConnected");
  core::NotificationCenter::defaultCenter().removeObserver(token);
  // The inner begin and end fall between the outer ones, so a nested post is delivered at once
  // rather than queued.
  EXPECT_EQ(order, (std::vector<std::string>{"begin serverConnected", "begin reply", "end reply", "end serverConnected"}));
}

}  // namespace
}  // namespace kt
