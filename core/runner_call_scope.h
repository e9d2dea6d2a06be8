#pragma once
// Marks the stretch in which a thread holds the decoder runner's lock and is inside a plugin's
// decoder function. A host-API call made from there must not come back into the runner or the
// receiver on the same thread, so the tune road checks this and queues instead.
namespace selvane::core {

class RunnerCallScope {
 public:
  RunnerCallScope();
  ~RunnerCallScope();
  RunnerCallScope(const RunnerCallScope&) = delete;
  RunnerCallScope& operator=(const RunnerCallScope&) = delete;
};

// True on a thread that is inside a RunnerCallScope.
bool insideRunnerCall();

}  // namespace selvane::core
