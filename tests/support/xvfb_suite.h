// A test suite whose cases share one Xvfb, started before the first case
// and stopped after the last; DISPLAY points at it meanwhile.
//   class SaverProgram : public mirupon::testing::XvfbSuite<"1024x768x24"> { … };
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "tests/support/xvfb.h"

namespace mirupon::testing {

// The screen as Xvfb's -screen takes it ("WxHxD"), as a template argument.
template <std::size_t N>
struct ScreenGeometry {
  char text[N];
  constexpr ScreenGeometry(const char (&geometry)[N]) { std::copy_n(geometry, N, text); }
};

template <ScreenGeometry kScreen>
class XvfbSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<Xvfb>(kScreen.text); }
  static void TearDownTestSuite() { server_.reset(); }

 private:
  static inline std::unique_ptr<Xvfb> server_;
};

}  // namespace mirupon::testing
