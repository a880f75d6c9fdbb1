#pragma once

#include <atomic>
#include <cstdint>

namespace gfx {

// What drawing has cost, in counts rather than times, so that any machine reads them alike: the
// benchmarks read them around the work they measure. Counting is relaxed and process-wide; the
// drawing code adds to the counts as it works, whatever thread it runs on.
struct DrawCounts {
  std::atomic<uint64_t> fontsMade{0};            // fonts made from a description
  std::atomic<uint64_t> pictureFilesDecoded{0};  // picture files read and decoded
  std::atomic<uint64_t> pixelsRedrawn{0};        // pixels of the frames' damage, drawn again
  std::atomic<uint64_t> pixelsWritten{0};        // pixels the drawing asked to be written, every layer
  std::atomic<uint64_t> bytesCopied{0};          // bytes of finished frames copied on their way to the window
  std::atomic<uint64_t> fontDescriptions{0};     // descriptions fonts were asked for, each counted once
  std::atomic<uint64_t> pictureFiles{0};         // picture files decoded, each counted once
  // Whether pixelsWritten is counted: working out what each drawing step covers costs time, so
  // only what reads the count (a benchmark, a test) turns it on.
  std::atomic<bool> countingWrites{false};

  static DrawCounts& shared() {
    static DrawCounts counts;
    return counts;
  }
  static void add(std::atomic<uint64_t>& count, uint64_t n) { count.fetch_add(n, std::memory_order_relaxed); }
  void reset() {
    for (std::atomic<uint64_t>* c : {&fontsMade, &pictureFilesDecoded, &pixelsRedrawn, &pixelsWritten, &bytesCopied,
                                     &fontDescriptions, &pictureFiles})
      c->store(0, std::memory_order_relaxed);
  }
};

}  // namespace gfx
