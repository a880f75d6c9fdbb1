#include "platform/gfx/Font.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/gfx/DrawCounts.h"

namespace gfx {
namespace {

uint64_t fontsMade() { return DrawCounts::shared().fontsMade.load(); }

// A description is made into a font once, whichever way it is asked for and whichever thread asks.
TEST(FontTest, EachDescriptionIsMadeOnceAndShared) {
  const uint64_t before = fontsMade();
  const auto first = Font::systemFont(31.5);
  EXPECT_EQ(Font::systemFont(31.5), first);
  EXPECT_EQ(first->withSize(31.5), first);
  EXPECT_EQ(Font::font(Font::SystemFamily, 31.5), first);
  EXPECT_NE(Font::boldSystemFont(31.5), first);
  EXPECT_NE(Font::systemFont(31.25), first);
  EXPECT_EQ(fontsMade() - before, 3u);

  // Threads laying text out at once ask for the same few sizes.
  const uint64_t atStart = fontsMade();
  constexpr int kThreads = 8, kSizes = 5;
  std::vector<std::set<const Font*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < 200; ++i) {
        const double size = 40.5 + (i + t) % kSizes;
        seen[t].insert((i % 2 ? Font::boldSystemFont(size) : Font::systemFont(size)).get());
      }
    });
  for (auto& t : threads) t.join();
  std::set<const Font*> all;
  for (const auto& s : seen) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), size_t(2 * kSizes));
  // Two threads may make one description at once; one of the two is kept.
  EXPECT_GE(fontsMade() - atStart, uint64_t(2 * kSizes));
  EXPECT_LE(fontsMade() - atStart, uint64_t(2 * kSizes * kThreads));
}

}  // namespace
}  // namespace gfx
