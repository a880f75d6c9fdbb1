/*
 * Runs a camera capture pipeline. The main thread sets up one input and one metadata output, and
 * startRunning asks the serial control queue to start the input device's frame source. Frames
 * arrive from the source into the shared Pipeline under its mutex. The Pipeline keeps the latest
 * frame for preview, posting at most one preview block to the main thread until it runs, and
 * queues up to two frames for the serial recognition queue. That queue tracks codes from frame to
 * frame and posts those the tracker returns to the output's reporter on the output's queue, or on
 * the main queue. Every start and stop bumps a generation, so late frames, recognitions and
 * reports from an earlier run are dropped.
 */
#include "platform/media/CaptureSession.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/core/Error.h"
#include "platform/core/Log.h"
#include "platform/core/Queue.h"
#include "platform/core/ThreadCheck.h"
#include "platform/gfx/Image.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureMetadataOutput.h"
#include "platform/media/CaptureVideoPreviewLayer.h"
#include "platform/media/CodeRecognizer.h"
#include "platform/media/CodeTracker.h"
#include "platform/media/FrameSource.h"
#include "platform/media/MetadataMachineReadableCodeObject.h"

namespace media {
namespace {

// Both queues are never destroyed: frame threads and pool threads post to them while the
// process exits.

// Sources start and stop here, in the order the sessions asked.
const std::shared_ptr<core::Queue>& controlQueue() {
  // The function-local static is built once even if first calls race, and it is held through a
  // leaked pointer so no destructor runs. The queue is serial, so a queued startSource and the
  // stopSource posted by end run one after another and never overlap.
  static const auto* queue = new std::shared_ptr<core::Queue>(core::Queue::createSerial("media.control"));
  return *queue;
}

// Frames are recognised here, one at a time.
const std::shared_ptr<core::Queue>& recognitionQueue() {
  // The queue is serial, so at most one drain runs at a time; the recognizer, tracker and
  // trackedGeneration fields rely on that and take no lock.
  static const auto* queue = new std::shared_ptr<core::Queue>(core::Queue::createSerial("media.recognition"));
  return *queue;
}

struct FrameSize {
  int width;
  int height;
};

// Maps a preset to the frame size asked of the source; for example, Medium gives 640x480.
FrameSize sizeFor(CaptureSessionPreset preset) {
  switch (preset) {
    case CaptureSessionPreset::High: return {1280, 720};
    case CaptureSessionPreset::Medium: return {640, 480};
    case CaptureSessionPreset::Low: return {320, 240};
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer; it
  // gets the High size.
  return {1280, 720};
}

}  // namespace

// What the session shares with the threads that feed and read frames. Each run of the session
// has a generation; frames, recognitions and reports of any other generation are dropped.
struct CaptureSession::Pipeline : std::enable_shared_from_this<Pipeline> {
  using Objects = std::vector<std::shared_ptr<MetadataObject>>;
  // A copy of the first output's settings, installed by outputConfigChanged under the mutex. next
  // copies it per frame, so a change applies from the next frame taken.
  struct Config {
    std::vector<MetadataObjectType> types;
    gfx::Rect rectOfInterest;
    std::shared_ptr<core::Queue> queue;
    CaptureMetadataOutput::Reporter report;
  };
  // Tagged with the generation it was captured under, and checked again when it is taken from the
  // queue.
  struct Frame {
    std::shared_ptr<const gfx::Image> image;
    uint64_t generation = 0;
  };
  // Frames waiting for recognition: a live source overwrites the oldest, a pushed one waits.
  static constexpr size_t MaxPending = 2;

  // Weak because the session owns the pipeline; a strong pointer here would form a cycle. Set once
  // by create.
  std::weak_ptr<CaptureSession> session;  // main thread

  // Guards every field from generation down to config. Source threads, the recognition queue and
  // the main thread all take it.
  std::mutex mutex;
  // Notified whenever next removes a frame or end ends the run, waking a source thread blocked in
  // frameArrived.
  std::condition_variable taken;
  uint64_t generation = 0;
  bool active = false;
  std::deque<Frame> pending;
  // True from posting a drain block until next finds the queue empty, so frameArrived never posts
  // a second one while one is pending.
  bool draining = false;
  std::shared_ptr<const gfx::Image> latest;
  // True from posting showLatest until it runs, so the main thread gets one preview block however
  // many frames arrive in between.
  bool previewPosted = false;
  Config config;

  // On the recognition queue only.
  CodeRecognizer recognizer;
  CodeTracker tracker{CaptureMetadataOutput::ForgetAfterFrames};
  uint64_t trackedGeneration = 0;

  // On the control queue only.
  std::shared_ptr<FrameSource> source;

  // Blocks posted to other queues check this before acting, so a stopped or restarted run ignores
  // their results.
  bool isCurrent(uint64_t gen) {
    std::lock_guard lock(mutex);
    return active && generation == gen;
  }

  // Starts a new run. The counter goes up, for example from 4 to 5, and any frame still tagged 4
  // is stale from here on; leftover frames and the last preview image are dropped.
  uint64_t begin() {
    std::lock_guard lock(mutex);
    ++generation;
    active = true;
    pending.clear();
    latest = nullptr;
    return generation;
  }

  // Bumping the generation as well as clearing active means a later begin cannot revive frames
  // tagged with this run.
  void end() {
    {
      std::lock_guard lock(mutex);
      ++generation;
      active = false;
      pending.clear();
    }
    // Notified after unlocking, so woken source threads find stale() true and return instead of
    // pushing.
    taken.notify_all();
    // Queued behind any startSource of this run on the serial control queue, so a start still
    // waiting there cannot leave a source running after the stop.
    controlQueue()->async([self = shared_from_this()] { self->stopSource(); });
  }

  void stopSource() {
    if (!source) return;
    source->stop();
    source.reset();
  }

  // Stops any earlier source first, then gives up if the run ended, or a newer one began, while
  // this block waited on the queue.
  void startSource(const std::shared_ptr<CaptureDevice>& device, FrameSize size, uint64_t gen) {
    stopSource();
    if (!isCurrent(gen)) return;
    core::Error error;
    auto fresh = device->makeSource(size.width, size.height);
    std::weak_ptr<Pipeline> weak = weak_from_this();
    // Holds the pipeline weakly and carries gen, so the frames feed only this run and are ignored
    // once the pipeline is gone.
    auto handler = [weak, gen](std::shared_ptr<const gfx::Image> image, bool mayDrop) {
      if (auto self = weak.lock()) self->frameArrived(std::move(image), mayDrop, gen);
    };
    if (!fresh || !fresh->start(handler, &error)) {
      KT_LOG_WARN("camera %s does not start: %s", device->uniqueID().c_str(), error.description().c_str());
      // A failed start stops the session on the main thread, but only if the failed run is still
      // current; a run started in the meantime is left alone.
      core::Queue::main()->async([weak, gen] {
        auto self = weak.lock();
        if (!self || !self->isCurrent(gen)) return;
        if (auto session = self->session.lock()) session->stopRunning();
      });
      return;
    }
    source = std::move(fresh);
  }

  // Called through the source's handler. A null image is ignored, and a frame of another
  // generation is dropped before it touches any state.
  void frameArrived(std::shared_ptr<const gfx::Image> image, bool mayDrop, uint64_t gen) {
    if (!image) return;
    std::unique_lock lock(mutex);
    auto stale = [&] { return !active || generation != gen; };
    if (stale()) return;
    latest = image;
    if (!previewPosted) {
      previewPosted = true;
      core::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->showLatest();
      });
    }
    // A live source never waits. With two frames queued, the oldest is discarded: pending [f1, f2]
    // plus f3 becomes [f2, f3].
    if (mayDrop) {
      if (pending.size() >= MaxPending) pending.pop_front();
    } else {
      // A pushed frame blocks its thread, with the mutex released, until next frees a slot or the
      // run ends. stale is tested again because the wait can end for either reason.
      taken.wait(lock, [&] { return pending.size() < MaxPending || stale(); });
      if (stale()) return;
    }
    pending.push_back({std::move(image), gen});
    // Posts a drain only when none is pending; a running drain picks up this frame through next.
    if (!draining) {
      draining = true;
      recognitionQueue()->async([self = shared_from_this()] { self->drain(); });
    }
  }

  // Main thread.
  void showLatest() {
    {
      std::lock_guard lock(mutex);
      // Cleared before the active check, so the next frame can post again even after a stop.
      previewPosted = false;
      if (!active) return;
    }
    // Called outside the mutex because frameShown calls latestFrame, which locks it again, and
    // std::mutex is not recursive.
    if (auto s = session.lock()) s->frameShown();
  }

  // The next frame of the current run and the configuration to read it with; false when none is
  // left.
  bool next(Frame& frame, Config& cfg) {
    std::lock_guard lock(mutex);
    while (!pending.empty()) {
      frame = std::move(pending.front());
      pending.pop_front();
      // Each frame removed frees a slot for a waiting pushed frame, including frames of an old
      // generation that the loop discards.
      taken.notify_all();
      if (active && frame.generation == generation) {
        // The config is copied under the lock, so drain reads a consistent set even while the main
        // thread replaces it.
        cfg = config;
        return true;
      }
    }
    // Cleared in the same locked section that found the queue empty, so a frame pushed right
    // afterwards sees false and posts a fresh drain; no frame is left waiting without one.
    draining = false;
    return false;
  }

  void drain() {
    Frame frame;
    Config cfg;
    while (next(frame, cfg)) {
      // The tracker's state belongs to one run: the first frame of a new generation resets it
      // before use.
      if (trackedGeneration != frame.generation) {
        tracker.reset();
        trackedGeneration = frame.generation;
      }
      // Recognised with only the types and region of interest of the config copied for this frame.
      auto fresh = tracker.frame(recognizer.recognize(*frame.image, cfg.types, cfg.rectOfInterest));
      // Even when nothing is reported, the frame has still gone through the tracker.
      if (fresh.empty() || !cfg.report) continue;
      Objects objects;
      for (auto& code : fresh) {
        objects.push_back(std::make_shared<MetadataMachineReadableCodeObject>(code.type, std::move(code.text)));
      }
      // Reports go to the output's queue when it set one, otherwise to the main queue.
      auto queue = cfg.queue ? cfg.queue : core::Queue::main();
      // The generation is checked again on the reporting queue, so codes found just before a stop
      // never reach the reporter afterwards.
      queue->async([weak = weak_from_this(), gen = frame.generation, report = cfg.report, objects = std::move(objects)] {
        auto self = weak.lock();
        if (self && self->isCurrent(gen)) report(objects);
      });
    }
  }
};

// The weak back-pointer needs a shared_ptr that owns the session, which the constructor does not
// have yet.
std::shared_ptr<CaptureSession> CaptureSession::create() {
  auto session = std::make_shared<CaptureSession>();
  session->m_pipeline->session = session;
  return session;
}

CaptureSession::CaptureSession() : m_pipeline(std::make_shared<Pipeline>()) {}

CaptureSession::~CaptureSession() {
  // Ending the run makes queued frames, recognitions and reports stale, and stops the source on
  // the control queue.
  if (m_running) m_pipeline->end();
  for (const auto& output : m_outputs) output->detach();
}

// At most one input, and only one that has a device.
bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
  return input && input->device() && m_inputs.empty();
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  KT_ASSERT_MAIN_THREAD();
  if (!canAddInput(input)) {
    KT_LOG("the input cannot be added");
    return;
  }
  m_inputs.push_back(input);
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  KT_ASSERT_MAIN_THREAD();
  std::erase(m_inputs, input);
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureMetadataOutput>& output) const {
  // At most one output, and only one whose weak link to a session has expired.
  return output && m_outputs.empty() && output->m_session.expired();
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureMetadataOutput>& output) {
  KT_ASSERT_MAIN_THREAD();
  if (!canAddOutput(output)) {
    KT_LOG("the output cannot be added");
    return;
  }
  m_outputs.push_back(output);
  output->attach(shared_from_this());
  outputConfigChanged();
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureMetadataOutput>& output) {
  KT_ASSERT_MAIN_THREAD();
  if (std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end()) return;
  std::erase(m_outputs, output);
  output->detach();
  outputConfigChanged();
}

// Only the first output is read. With none, an empty Config without a reporter is installed, so
// drain posts nothing.
void CaptureSession::outputConfigChanged() {
  Pipeline::Config config;
  if (!m_outputs.empty()) {
    const auto& output = m_outputs.front();
    config = {output->metadataObjectTypes(), output->rectOfInterest(), output->metadataObjectsCallbackQueue(),
              output->reporter()};
  }
  std::lock_guard lock(m_pipeline->mutex);
  m_pipeline->config = std::move(config);
}

void CaptureSession::startRunning() {
  KT_ASSERT_MAIN_THREAD();
  if (m_running) return;
  // Without an input the call only logs; m_running stays false.
  if (m_inputs.empty()) {
    KT_LOG("a session without input does not run");
    return;
  }
  m_running = true;
  uint64_t gen = m_pipeline->begin();
  // The device and size are captured now, on the main thread, so later changes to inputs or preset
  // do not affect this start.
  controlQueue()->async([pipeline = m_pipeline, device = m_inputs.front()->device(), size = sizeFor(m_preset), gen] {
    pipeline->startSource(device, size, gen);
  });
}

void CaptureSession::stopRunning() {
  KT_ASSERT_MAIN_THREAD();
  if (!m_running) return;
  m_running = false;
  // end bumps the generation at once, under the mutex; the source itself stops later on the
  // control queue.
  m_pipeline->end();
}

std::shared_ptr<const gfx::Image> CaptureSession::latestFrame() const {
  // Locks the pipeline mutex, so the current frame can be read from any thread.
  std::lock_guard lock(m_pipeline->mutex);
  return m_pipeline->latest;
}

void CaptureSession::addPreviewLayer(const std::shared_ptr<CaptureVideoPreviewLayer>& layer) {
  m_previewLayers.push_back(layer);
}

// Runs on the main thread from showLatest. Every live layer gets the same latest frame, which can
// be null right after begin has cleared it.
void CaptureSession::frameShown() {
  auto frame = latestFrame();
  // Expired layers are pruned on every frame, so the list holds only layers that are still alive.
  std::erase_if(m_previewLayers, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : m_previewLayers) {
    if (auto layer = weak.lock()) layer->showFrame(frame);
  }
}

}  // namespace media
