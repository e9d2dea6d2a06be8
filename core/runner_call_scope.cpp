/*
 * A per-thread depth counter, so nested scopes on one thread count as inside until the outermost
 * one ends.
 */
#include "core/runner_call_scope.h"

namespace selvane::core {

namespace {
thread_local int runnerDepth = 0;
}

RunnerCallScope::RunnerCallScope() { ++runnerDepth; }
RunnerCallScope::~RunnerCallScope() { --runnerDepth; }
bool insideRunnerCall() { return runnerDepth > 0; }

}  // namespace selvane::core
