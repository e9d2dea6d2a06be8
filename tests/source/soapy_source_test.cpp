#include <gtest/gtest.h>

#include "source/soapy_runtime.h"
#include "source/soapy_source.h"
#include "tests/source/soapy_test_env.h"

using namespace selvane::source;

TEST(SoapyProbe, Dump) {
  ASSERT_TRUE(soapyRuntimeAvailable()) << soapyRuntimeProblem();
  for (auto& p : soapySearchPaths()) printf("search %s\n", p.c_str());
  for (auto& p : soapyModules()) printf("module %s\n", p.c_str());
  for (auto& d : enumerateSoapyDevices()) printf("dev %s | %s\n", d.label.c_str(), d.args.c_str());
  for (int c = -1; c >= -7; --c) printf("err %d %s\n", c, soapyBridge()->errToStr(c).c_str());
}
