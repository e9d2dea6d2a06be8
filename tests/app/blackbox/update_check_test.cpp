// --update-check of the real binary against a scripted update service on loopback HTTPS.
#include "blackbox_fixture.h"
#include "tests/support/tls_test_server.h"

namespace selvane::testing {
namespace {

using UpdateCheckRun = ProgramTest;

// With no update address in the environment the binary exits 1 and prints a single failure line.
TEST_F(UpdateCheckRun, WithoutAServiceItFails) {
  const ProgramResult r = run({"--update-check", "download"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "update-check FAIL no update endpoint configured\n");
}

TEST_F(UpdateCheckRun, OfferOutsideTheServiceDomainIsRefusedWithoutDownloading) {
  // This build names no update domain, so no installer address can be trusted.
  testkit::LoopbackHttps https;
  // The reply is well-formed, with a 64-character hash and an installer address on the same
  // loopback server, so the refusal can only come from the address check.
  https.server.route("/api/update",
                     testkit::TestResponse::text("{\"version\":\"0.60.0\",\"sha256\":\"" + std::string(64, 'a') +
                                                 "\",\"url\":\"" + https.server.url("/setup.run") + "\"}"));
  https.server.route("/setup.run", testkit::TestResponse::bytes("#!/bin/sh\n"));
  // ORBALT_UPDATE_URL points the binary at the scripted reply, and SSL_CERT_FILE makes its TLS
  // client trust the test server's certificate.
  const std::map<std::string, std::string> env = {{"ORBALT_UPDATE_URL", https.server.url("/api/update")},
                                                  {"SSL_CERT_FILE", https.trust.bundlePath()}};
  const ProgramResult r = run({"--update-check", "download"}, env);
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  // rfind from position 0 checks only that the output starts with this text; the refused address
  // follows it.
  EXPECT_EQ(r.out.rfind("update-check FAIL refusing an update URL ", 0), 0u) << r.out;
  // That line is the only output.
  EXPECT_EQ(splitLines(r.out).size(), 1u) << r.out;
  // A single request means the installer at /setup.run was never fetched.
  ASSERT_EQ(https.server.requestCount(), 1u);
  EXPECT_EQ(https.server.requests()[0].path, "/api/update");
  // The query is compared exactly, so any added parameter would fail the test.
  EXPECT_EQ(https.server.requests()[0].query, "v=0.59.0");
}

TEST_F(UpdateCheckRun, UnusableReplyFails) {
  testkit::LoopbackHttps https;
  // A reply whose version is an empty string counts as naming no version.
  https.server.route("/api/update", testkit::TestResponse::text("{\"version\":\"\"}"));
  const ProgramResult r = run({"--update-check"}, {{"ORBALT_UPDATE_URL", https.server.url("/api/update")},
                                                   {"SSL_CERT_FILE", https.trust.bundlePath()}});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out, "update-check FAIL the update service named no version\n");
}

}  // namespace
}  // namespace selvane::testing
