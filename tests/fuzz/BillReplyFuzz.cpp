// The bill screen reads the room server's bill reply off the link's event bus: whatever the text,
// a reply without its result is ignored, a failure keeps the lines shown, a success shows one
// line per complete 16-part record from part 27, and every line fills a bill row; only a bill cut
// short or with a charge on no line has words under it, a whole bill holds its count's lines or
// adds up to its food amount, and the same bill read twice shows a steady difference as a charge.

#include <string>

#include "FuzzCheck.h"
#include "FuzzRoomText.h"
#include "app/DataCenter.h"
#include "link/OKFolioObject.h"
#include "link/basket/RoomOrder.h"
#include "link/RoomReplies.h"
#include "order/BillViewController.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/core/TextEncoding.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "widgets/controls/EffectLabel.h"

using namespace kt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (fuzz::useOwnHome(), true);
  (void)ready;
  const std::optional<std::string> text = fuzz::frameText(fuzz::bytes(data, size));
  if (!text) return 0;

  DataCenter::sharedInstance().setRoomNo(std::string("8808"));
  auto screen = std::make_shared<BillViewController>();
  screen->view();
  // A bill shown before the reply, to see what a failure or an ignored reply keeps.
  DataCenter::sharedInstance().forwardNoticeCode(kBusCodeTcpMessage, "000000\r\n109\r\n0\r\n");
  const auto before = screen->selectedFoods();
  KT_FUZZ_CHECK(before && before->empty());

  DataCenter::sharedInstance().forwardNoticeCode(kBusCodeTcpMessage, *text);
  const ReplyParts parts = RoomReplies::split(*text);
  const bool folio = RoomReplies::code(parts) == 109 && parts.size() >= 4;
  const bool failed = folio && parts[2] == "1";
  KT_FUZZ_CHECK(ui::AlertView::queuedAlerts().size() == (failed ? 1u : 0u));
  if (!folio || failed) {
    KT_FUZZ_CHECK(screen->selectedFoods() == before);
  } else {
    const size_t n = parts.size();
    const size_t expected = n >= 43 ? (n - 27) / 16 : 0;
    KT_FUZZ_CHECK(screen->selectedFoods() && screen->selectedFoods()->size() == expected);
    if (n > 13) KT_FUZZ_CHECK(screen->lblOverLowLimit()->text() == parts[13]);
    const RoomReplies::FolioReply reply = RoomReplies::folio(parts);
    const bool counted = reply.lineCount && static_cast<int64_t>(reply.lines.size()) == *reply.lineCount;
    KT_FUZZ_CHECK(reply.verdict != RoomReplies::Verdict::Whole || counted || reply.unlisted == std::optional<int64_t>(0));
    KT_FUZZ_CHECK(reply.verdict != RoomReplies::Verdict::Whole || !reply.frameCut);
    KT_FUZZ_CHECK(reply.checked == reply.unlisted.has_value());
    KT_FUZZ_CHECK(!reply.checked || (n > 10 && !parts[10].empty()));
    KT_FUZZ_CHECK(reply.verdict != RoomReplies::Verdict::Charged || (counted && reply.unlisted.value_or(0) > 0));
    KT_FUZZ_CHECK(!reply.isWhole() || reply.unlisted.value_or(0) >= 0);
    KT_FUZZ_CHECK(screen->lblIncomplete()->isHidden() || reply.verdict != RoomReplies::Verdict::Whole);
    // Read again beside itself, a difference over lines all there (no count to say otherwise) is steady.
    const bool steady = reply.verdict == RoomReplies::Verdict::CutShort && !reply.frameCut && reply.checked &&
                        reply.unlisted.value_or(0) > 0 &&
                        !(reply.lineCount && static_cast<int64_t>(reply.lines.size()) < *reply.lineCount);
    KT_FUZZ_CHECK(RoomReplies::folio(parts, &reply).verdict == (steady ? RoomReplies::Verdict::Charged : reply.verdict));
    BillTableViewCell cell;
    for (size_t i = 0; i < screen->selectedFoods()->size(); ++i) {
      cell.showLine(*(*screen->selectedFoods())[i], reply.lineAmounts[i]);
      const std::string& amount = cell.lblAmount()->text();
      KT_FUZZ_CHECK(amount.empty() || amount.size() >= 8 || amount == reply.lineAmounts[i]);
    }
  }
  // An order's look-up reads the same lines: a bill proves any order of nothing taken, an order of
  // its own lines taken over nothing and, ordered again, not taken; a dish it cannot read proves
  // nothing.
  using Proof = RoomOrder::Proof;
  const FolioLines billLines = RoomReplies::folio(parts).lines;
  // Its food amount the lines' sum: an order's charge is on no line of it.
  BillCounts counts = RoomOrder::countsOf(FolioList(billLines.begin(), billLines.end()));
  counts.unlisted = 0;
  bool ordered = false;
  for (const auto& [key, quantity] : counts) ordered = ordered || (quantity > 0 && !counts.isUnknown(key));
  const Proof unread = counts.unknown.empty() ? Proof::Taken : Proof::Unproven;
  KT_FUZZ_CHECK(RoomOrder::proves(counts, counts, {}) == Proof::Taken);
  KT_FUZZ_CHECK(RoomOrder::proves(counts, counts, counts) == (ordered ? Proof::NotTaken : unread));
  KT_FUZZ_CHECK(RoomOrder::proves({}, counts, counts) == unread);
  KT_FUZZ_CHECK(screen->tvMain()->numberOfRowsInSection(0) ==
                static_cast<int>(screen->selectedFoods() ? screen->selectedFoods()->size() : 0));

  screen.reset();
  auto& loop = core::RunLoop::main();
  while (loop.runInMode(core::RunLoop::DefaultMode, core::Clock::now(), true) == core::RunLoop::RunResult::HandledSource) {
  }
  ui::AlertView::reset();
  DataCenter::resetSharedInstanceForTesting();
  return 0;
}
