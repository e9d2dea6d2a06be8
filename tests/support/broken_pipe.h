#pragma once
// Test servers run inside the test process: a client that hangs up while such a server still
// writes must cost the server that write (EPIPE), not the whole test process its life.

namespace selvane::testkit {

// Blocks SIGPIPE in the calling thread and in the threads it starts afterwards. The rest of the
// process keeps the default action, so code under test gets no help from it.
void blockBrokenPipeInThisThread();

}  // namespace selvane::testkit
