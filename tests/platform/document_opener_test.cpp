/*
 * Tests open_document, which hands a path or address to xdg-open and waits a limited time for its
 * answer. The fixture puts its own bin folder first on PATH and writes a shell script there named
 * xdg-open. The script appends each argument on its own line to opened.txt, then runs a chosen
 * command, and the tests compare open_document's return value with that log.
 */
#include "platform/document_opener.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace mirupon {
namespace {

using namespace std::chrono_literals;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// A stand-in xdg-open first on PATH: it notes its arguments, then runs
// `then`.
class DocumentOpener : public ::testing::Test {
 protected:
  // PATH is saved for the destructor to restore, and the fixture's bin folder goes first so the
  // script is found before any real xdg-open.
  DocumentOpener() : old_path_(std::getenv("PATH")) {
    write_bytes(temp_ / "manual.txt", "read me");
    setenv("PATH", (temp_ / "bin:" + old_path_).c_str(), 1);
  }
  ~DocumentOpener() override { setenv("PATH", old_path_.c_str(), 1); }

  void stand_in(const std::string& then) {
    // The script logs its arguments before running `then`, so the log shows it was started
    // whatever it does next.
    write_bytes(temp_ / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + noted() + "'\n" + then + "\n");
    // Mode 0755 makes the script executable; without it the PATH lookup would not run it.
    std::filesystem::permissions(temp_ / "bin/xdg-open", std::filesystem::perms(0755));
  }
  std::string noted() const { return temp_ / "opened.txt"; }
  std::string manual() const { return temp_ / "manual.txt"; }

  TempFolder temp_;
  std::string old_path_;
};

TEST_F(DocumentOpener, TheAnswerOfXdgOpenDecides) {
  struct Case {
    const char* then;
    bool opened;
  } cases[] = {
      {"exit 0", true},
      {"exit 4", false},                       // xdg-open's "no program for it"
      {"kill -TERM $$", false},                // it did not say yes
      {"exec sleep 3 >/dev/null 2>&1", true},  // busy with its viewer
  };
  for (const Case& c : cases) {
    std::filesystem::remove(noted());
    stand_in(c.then);
    const auto start = std::chrono::steady_clock::now();
    // The wait is 300 ms. exit 0 gives true; exit 4 and a death by signal give false; a script
    // still running when the wait ends counts as opened, and the 2 s bound shows that case is not
    // waited out.
    EXPECT_EQ(platform::open_document(manual(), 300ms), c.opened) << c.then;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.then;
    // eventually allows for a script that may still be running when the log is read.
    EXPECT_TRUE(testing::eventually([&] { return read_bytes(noted()) == manual() + "\n"; }, 3s)) << c.then;
  }
}

TEST_F(DocumentOpener, AddressesGoOnButMissingFilesAndOptionsDoNot) {
  stand_in("exit 0");
  // Addresses pass through unchanged, space included, with no check that a file exists.
  EXPECT_TRUE(platform::open_document("https://example.invalid/a b", 2s));
  EXPECT_TRUE(platform::open_document("mailto:someone@example.invalid", 2s));
  EXPECT_EQ(read_bytes(noted()), "https://example.invalid/a b\nmailto:someone@example.invalid\n");
  // Refused before xdg-open starts: an empty argument, a file that does not exist, and anything
  // starting with '-' that could be read as an option.
  for (const std::string& refused :
       {std::string(), temp_ / "missing.txt", std::string("--help"), std::string("-https://example.invalid/")}) {
    EXPECT_FALSE(platform::open_document(refused, 2s)) << refused;
  }
  EXPECT_EQ(read_bytes(noted()), "https://example.invalid/a b\nmailto:someone@example.invalid\n")
      << "xdg-open was not started for them";
}

TEST_F(DocumentOpener, NoXdgOpenIsAFailure) {
  // PATH now holds only the fixture's bin folder, where stand_in was not called, so no xdg-open is
  // found.
  setenv("PATH", (temp_ / "bin").c_str(), 1);
  EXPECT_FALSE(platform::open_document(manual(), 2s));
}

}  // namespace
}  // namespace mirupon
