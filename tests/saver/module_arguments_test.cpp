/*
 * Checks the arguments of the module run. parse_window_id reads a decimal or 0x-prefixed
 * hexadecimal id. module_target chooses between an explicit --window-id, the id given as its
 * second argument, and the root window. is_module_request and is_install_xscreensaver_request tell
 * dash arguments apart from slash ones.
 */
#include "saver/module_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirupon::saver {
namespace {

using Args = std::vector<std::string>;

TEST(ModuleArguments, WindowIdsAreDecimalOrHexadecimal) {
  struct Case {
    std::string text;
    std::optional<unsigned long> id;
  };
  // Zero, signs, spaces, trailing junk, an empty hex prefix and anything from 0x20000000 up are
  // refused, so the largest id accepted is 0x1FFFFFFF; an overflowing decimal text is refused as
  // well.
  const Case cases[] = {
      {"4194305", 4194305},
      {"0x400001", 0x400001},
      {"0X1A", 0x1A},
      {"0x1fffffff", 0x1FFFFFFF},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"0x", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"12abc", std::nullopt},
      {"0x20000000", std::nullopt},
      {" 5", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_window_id(c.text), c.id) << "'" << c.text << "'";
}

TEST(ModuleArguments, RootUsesTheDaemonsWindowElseTheRoot) {
  // The second argument holds the daemon's window id as text: when it holds a valid id, that
  // window is used and root stays false.
  auto from_daemon = module_target({"--root"}, "0x2A00007");
  ASSERT_TRUE(from_daemon);
  EXPECT_FALSE(from_daemon->root);
  EXPECT_EQ(from_daemon->window, 0x2A00007u);

  auto decimal = module_target({"-root"}, "44040199");
  ASSERT_TRUE(decimal);
  EXPECT_EQ(decimal->window, 44040199u);

  // A null or empty value falls back to the root window.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    auto root = module_target({"--root"}, unset);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->root);
  }
  // A malformed id is refused rather than taken for the whole desktop.
  EXPECT_FALSE(module_target({"--root"}, "window"));
}

TEST(ModuleArguments, AnExplicitWindowWinsAndMustBeValid) {
  // --window-id takes the next argument and wins over the second argument; one or two dashes both
  // work.
  auto both = module_target({"--root", "--window-id", "0x123"}, "0x456");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->window, 0x123u);
  auto one_dash = module_target({"-window-id", "291"}, nullptr);
  ASSERT_TRUE(one_dash);
  EXPECT_EQ(one_dash->window, 291u);
  // With no following argument, or an unparsable one, the whole target is refused.
  EXPECT_FALSE(module_target({"--window-id"}, nullptr));
  EXPECT_FALSE(module_target({"--window-id", "x"}, nullptr));
}

TEST(ModuleArguments, OnlyDashArgumentsAskForTheModule) {
  // The switches are matched whole, so --roots is not a module request; the install switch is not
  // recognized after another argument.
  EXPECT_TRUE(is_module_request({"--root"}));
  EXPECT_TRUE(is_module_request({"-window-id", "5"}));
  for (const Args& args : {Args{}, Args{"/s"}, Args{"/p", "5"}, Args{"/c"}, Args{"-s"}, Args{"--roots"}}) {
    EXPECT_FALSE(is_module_request(args)) << (args.empty() ? "" : args[0]);
  }
  EXPECT_TRUE(is_install_xscreensaver_request({"--install-xscreensaver"}));
  EXPECT_FALSE(is_install_xscreensaver_request({"/s", "--install-xscreensaver"}));
}

}  // namespace
}  // namespace mirupon::saver
