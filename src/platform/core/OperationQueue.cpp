/*
 * Runs operations on Queue targets with dependencies, priorities and a limit on how many run at
 * once. An operation joins one queue through addOperation. startReady picks ready, undispatched
 * operations by priority under the queue lock, marks them dispatched and posts each start outside
 * the lock. start calls main, then finish unless the operation is asynchronous. finish runs the
 * completion block, wakes waiters, tells the queue (which drops the operation and frees its slot)
 * and then tells dependents, whose queues rescan. A cancelled operation counts as ready, so it is
 * started only to be finished, without running main.
 */
#include "platform/core/OperationQueue.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Queue.h"
#include "platform/core/RunLoop.h"

namespace core {
namespace {

// This is the queue whose operation this thread is running; currentQueue reads it.
thread_local OperationQueue* t_currentQueue = nullptr;

struct CurrentOperationQueue {
  // It saves the outer value and puts it back on destruction, so a nested run restores it.
  explicit CurrentOperationQueue(OperationQueue* q) : m_saved(t_currentQueue) { t_currentQueue = q; }
  ~CurrentOperationQueue() { t_currentQueue = m_saved; }
  CurrentOperationQueue(const CurrentOperationQueue&) = delete;
  CurrentOperationQueue& operator=(const CurrentOperationQueue&) = delete;
  OperationQueue* m_saved = nullptr;
};

}  // namespace

// ---- Operation ----------------------------------------------------------------------------

void Operation::start() {
  bool cancelled = false;
  {
    std::lock_guard lock(m_mutex);
    // A second start, or a start after finish, does nothing. A cancelled operation never becomes
    // executing but still goes on to finish.
    if (m_finished || m_executing) return;
    cancelled = m_cancelled;
    m_executing = !cancelled;
  }
  // When the operation is shared-owned, this keeps it alive through main and finish even if other
  // owners let go meanwhile.
  auto keep = weak_from_this().lock();  // null when not shared-held
  if (!cancelled) {
    main();
    // Here main only begins the work, and whoever owns it must call finish later. Until then its
    // queue slot stays taken, because m_running only drops in operationFinished.
    if (isAsynchronous()) return;
  }
  finish();
}

void Operation::finish() {
  std::function<void()> completion;
  {
    std::lock_guard lock(m_mutex);
    // The completion block runs at most once.
    if (m_finished) return;
    m_executing = false;
    m_finished = true;
    // The block is taken out under the lock and run outside it, so it may call back into this
    // operation without deadlocking.
    completion = std::move(m_completion);
    m_completion = nullptr;
  }
  auto keep = weak_from_this().lock();  // null when not shared-held
  if (completion) completion();
  std::vector<std::weak_ptr<Operation>> dependents;
  std::shared_ptr<OperationQueue> queue;
  {
    std::lock_guard lock(m_mutex);
    // m_done is set only after the completion block has run, unlike m_finished, so
    // waitUntilFinished returns after the block.
    m_done = true;
    m_doneChanged.notify_all();
    dependents = m_dependents;
    queue = m_queue.lock();
  }
  // The queue first removes the operation and fills the freed slot, and only then are dependents
  // told. Each dependent asks its own queue to rescan.
  if (queue) queue->operationFinished(this);
  for (const auto& w : dependents) {
    if (auto dependent = w.lock()) dependent->dependencyChanged();
  }
}

// Readiness is not decided here: the queue's rescan calls isReady for each candidate.
void Operation::dependencyChanged() {
  std::shared_ptr<OperationQueue> queue;
  {
    std::lock_guard lock(m_mutex);
    queue = m_queue.lock();
  }
  if (queue) queue->startReady();
}

void Operation::cancel() {
  {
    std::lock_guard lock(m_mutex);
    if (m_finished || m_cancelled) return;
    m_cancelled = true;
  }
  // A cancelled operation is ready: its queue can retire it now.
  dependencyChanged();
}

bool Operation::isCancelled() const {
  std::lock_guard lock(m_mutex);
  return m_cancelled;
}

bool Operation::isExecuting() const {
  std::lock_guard lock(m_mutex);
  return m_executing;
}

bool Operation::isFinished() const {
  std::lock_guard lock(m_mutex);
  return m_finished;
}

// The dependencies are copied and then checked without this lock, because each isFinished takes
// that dependency's own mutex. With no dependencies, all_of gives true.
bool Operation::isReady() const {
  std::vector<std::shared_ptr<Operation>> dependencies;
  {
    std::lock_guard lock(m_mutex);
    if (m_cancelled) return true;
    dependencies = m_dependencies;
  }
  return std::all_of(dependencies.begin(), dependencies.end(), [](const auto& d) { return d->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
  // Null and self dependencies are ignored, and a duplicate is kept only once.
  if (!operation || operation.get() == this) return;
  {
    std::lock_guard lock(m_mutex);
    if (std::find(m_dependencies.begin(), m_dependencies.end(), operation) != m_dependencies.end()) return;
    m_dependencies.push_back(operation);
  }
  std::lock_guard lock(operation->m_mutex);
  // The dependency keeps only a weak link back, so its finish can wake this operation's queue
  // without keeping this operation alive.
  operation->m_dependents.push_back(weak_from_this());
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
  if (!operation) return;
  {
    std::lock_guard lock(m_mutex);
    std::erase(m_dependencies, operation);
  }
  {
    std::lock_guard lock(operation->m_mutex);
    // This also prunes links to dependents that no longer exist.
    std::erase_if(operation->m_dependents, [this](const std::weak_ptr<Operation>& w) {
      auto d = w.lock();
      return !d || d.get() == this;
    });
  }
  // Losing a dependency may make this operation ready, so its queue rescans.
  dependencyChanged();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  std::lock_guard lock(m_mutex);
  return m_dependencies;
}

Operation::QueuePriority Operation::queuePriority() const {
  std::lock_guard lock(m_mutex);
  return m_priority;
}

void Operation::setQueuePriority(QueuePriority priority) {
  std::lock_guard lock(m_mutex);
  m_priority = priority;
}

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard lock(m_mutex);
  m_completion = std::move(block);
}

// This waits until some thread runs finish. An operation never started or finished keeps the
// caller waiting.
void Operation::waitUntilFinished() {
  std::unique_lock lock(m_mutex);
  m_doneChanged.wait(lock, [this] { return m_done; });
}

// ---- BlockOperation -----------------------------------------------------------------------

std::shared_ptr<BlockOperation> BlockOperation::create(std::function<void()> block) {
  auto operation = std::make_shared<BlockOperation>();
  operation->addExecutionBlock(std::move(block));
  return operation;
}

void BlockOperation::addExecutionBlock(std::function<void()> block) {
  // Blocks added once the operation is executing or finished are dropped with a warning.
  if (isExecuting() || isFinished()) {
    KT_LOG_WARN("execution block added to an operation that has started: ignored");
    return;
  }
  std::lock_guard lock(m_blocksMutex);
  m_blocks.push_back(std::move(block));
}

void BlockOperation::main() {
  std::vector<std::function<void()>> blocks;
  {
    std::lock_guard lock(m_blocksMutex);
    // The blocks are swapped out so they run in the order added, without holding the mutex.
    blocks.swap(m_blocks);
  }
  for (auto& block : blocks) {
    if (block) block();
  }
}

// ---- OperationQueue -----------------------------------------------------------------------

OperationQueue::OperationQueue(Key, std::string name, bool isMain) : m_name(std::move(name)), m_isMain(isMain) {
  // The main queue runs one operation at a time.
  if (isMain) m_maxConcurrent = 1;
}

OperationQueue::~OperationQueue() = default;

std::shared_ptr<OperationQueue> OperationQueue::create(const std::string& name) {
  return std::make_shared<OperationQueue>(Key{}, name, false);
}

std::shared_ptr<OperationQueue> OperationQueue::mainQueue() {
  // The queue is heap-held and never freed, so it outlives static destruction.
  static std::shared_ptr<OperationQueue>* queue =
      new std::shared_ptr<OperationQueue>(std::make_shared<OperationQueue>(Key{}, "main", true));
  return *queue;
}

std::shared_ptr<OperationQueue> OperationQueue::currentQueue() {
  // shared_from_this needs shared ownership, which create and mainQueue give; the Key argument
  // keeps other code from making a queue.
  if (t_currentQueue) return t_currentQueue->shared_from_this();
  // On the main thread, outside any operation, the main queue counts as current. Other threads
  // outside an operation have none.
  if (RunLoop::isMainThread()) return mainQueue();
  return nullptr;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
  if (!operation) return;
  {
    std::lock_guard opLock(operation->m_mutex);
    // An operation is taken only while no live queue holds it and it has not started or finished.
    if (!operation->m_queue.expired() || operation->m_executing || operation->m_finished) {
      KT_LOG_WARN("operation already queued, running or finished: ignored");
      return;
    }
    operation->m_queue = weak_from_this();
  }
  {
    std::lock_guard lock(m_mutex);
    m_operations.push_back(operation);
  }
  startReady();
}

std::shared_ptr<BlockOperation> OperationQueue::addOperationWithBlock(std::function<void()> block) {
  auto operation = BlockOperation::create(std::move(block));
  addOperation(operation);
  return operation;
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished) {
  for (const auto& op : operations) addOperation(op);
  if (waitUntilFinished) {
    for (const auto& op : operations) {
      if (op) op->waitUntilFinished();
    }
  }
}

void OperationQueue::startReady() {
  std::vector<std::shared_ptr<Operation>> starting;
  {
    std::lock_guard lock(m_mutex);
    // Each pass of the loop fills one free slot by scanning every operation. With a limit of 2,
    // one running, and ready operations of int priorities 1, 5 and 5, only the first-added 5
    // starts.
    while (!m_suspended && m_running < m_maxConcurrent) {
      std::shared_ptr<Operation> best;
      for (const auto& op : m_operations) {
        // m_dispatched keeps an operation from starting twice while it stays listed until
        // operationFinished.
        if (op->m_dispatched || !op->isReady()) continue;
        // Strictly higher wins, so the earliest added stays first within a priority.
        if (!best || static_cast<int>(op->queuePriority()) > static_cast<int>(best->queuePriority())) best = op;
      }
      if (!best) break;
      best->m_dispatched = true;
      ++m_running;
      starting.push_back(std::move(best));
    }
  }
  // Main-queue operations run on Queue::main and all others on the default global queue. Capturing
  // self keeps the queue alive until the start runs.
  auto target = m_isMain ? Queue::main() : Queue::global(Queue::Priority::Default);
  for (auto& op : starting) {
    target->async([self = shared_from_this(), op = std::move(op)] {
      CurrentOperationQueue current(self.get());
      op->start();
    });
  }
}

void OperationQueue::operationFinished(const Operation* operation) {
  {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_operations.begin(), m_operations.end(), [&](const auto& op) { return op.get() == operation; });
    if (it == m_operations.end()) return;
    // An operation finished without being dispatched, for example by calling its start directly,
    // took no slot.
    if ((*it)->m_dispatched) --m_running;
    m_operations.erase(it);
    // This wakes waitUntilAllOperationsAreFinished.
    if (m_operations.empty()) m_emptied.notify_all();
  }
  startReady();
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(m_mutex);
  return m_maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  {
    std::lock_guard lock(m_mutex);
    // A count of zero or less falls back to the default.
    m_maxConcurrent = count > 0 ? count : DefaultMaxConcurrentOperationCount;
  }
  startReady();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard lock(m_mutex);
  return m_suspended;
}

void OperationQueue::setSuspended(bool suspended) {
  {
    std::lock_guard lock(m_mutex);
    m_suspended = suspended;
  }
  // Suspending stops only new starts; operations already running go on.
  if (!suspended) startReady();
}

void OperationQueue::cancelAllOperations() {
  // It works over a copy, because each cancel's rescan may change m_operations meanwhile.
  for (const auto& op : operations()) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(m_mutex);
  m_emptied.wait(lock, [this] { return m_operations.empty(); });
}

size_t OperationQueue::operationCount() const {
  std::lock_guard lock(m_mutex);
  return m_operations.size();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard lock(m_mutex);
  return m_operations;
}

}  // namespace core
