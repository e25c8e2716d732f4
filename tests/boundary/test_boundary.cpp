// SPDX-License-Identifier: LGPL-2.1-or-later
// The libraries' boundary with their host: the message box and the host's
// message handler or receiver, and the settings folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include <vessaro/MessageHandler.h>
#include <vessaro/SettingsFolder.h>

#include "MessageBox.h"
#include "SettingsLocation.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// One message as the handler saw it, with caption and text copied into strings so they stay
// readable after the call returns.
struct Box {
  std::string caption;
  std::string text;
};
// Holds every call recordBox gets; each test clears it first so that its size counts only that
// test's messages.
std::vector<Box> gBoxes;  // test thread only

// Builds std::string from both pointers, which is undefined for null; the test passing a null text
// expects "" here, so ShowMessageBox must hand the handler an empty string instead of null.
void recordBox(const char* caption, const char* text) { gBoxes.push_back({caption, text}); }

// With a handler installed, messages reach only the handler and a null text arrives as "". After
// the handler is reset to null, the same call writes "caption: text" and a newline to standard
// error, and the handler's list stops growing.
TEST(MessageBoxTest, HandlerGetsCaptionAndTextAndNullRestoresStandardError) {
  gBoxes.clear();
  VessaroSetMessageHandler(&recordBox);
  testing::internal::CaptureStderr();
  vessaro::boundary::ShowMessageBox(vessaro::boundary::kCaptionErrorMessage, "no card");
  vessaro::boundary::ShowMessageBox("Caption", nullptr);
  // Empty capture shows the handler replaces the standard-error output rather than adding to it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(gBoxes.size(), 2u);
  EXPECT_EQ(gBoxes[0].caption, "Error message");
  EXPECT_EQ(gBoxes[0].text, "no card");
  EXPECT_EQ(gBoxes[1].caption, "Caption");
  EXPECT_EQ(gBoxes[1].text, "");

  VessaroSetMessageHandler(nullptr);
  testing::internal::CaptureStderr();
  vessaro::boundary::ShowMessageBox(vessaro::boundary::kCaptionError, std::string("card 1 failed"));
  // kCaptionError prints as "Error", giving "Error: card 1 failed" plus the newline; gBoxes
  // staying at 2 shows the removed handler is no longer called.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: card 1 failed\n");
  EXPECT_EQ(gBoxes.size(), 2u);
}

// Only channel and card are read back from these copies; caption and text are read from
// gReceivedBoxes, which copied them during the call.
std::vector<VessaroMessage> gReceived;  // test thread only; strings not kept
std::vector<Box> gReceivedBoxes;

// Receiver form: one VessaroMessage pointer carrying caption, text, channel and card, read only
// while the call lasts.
void receiveBox(const VessaroMessage* message) {
  gReceived.push_back(*message);
  gReceivedBoxes.push_back({message->caption, message->text});
}

// A receiver gets what a handler gets, with the channel and card beside it;
// installing one removes the other, and null restores standard error.
TEST(MessageBoxTest, ReceiverGetsTheChannelAndCardAndTakesTheHandlersPlace) {
  gBoxes.clear();
  gReceived.clear();
  gReceivedBoxes.clear();
  VessaroSetMessageHandler(&recordBox);
  // Installed after the handler, the receiver takes its place: gBoxes stays empty below.
  VessaroSetMessageReceiver(&receiveBox);
  // The braces give channel 2 and card 3, and the receiver gets exactly these; they are not parsed
  // from the text, which is passed through unchanged.
  vessaro::boundary::ShowMessageBox(vessaro::boundary::kCaptionError, "Channel 3 (card 3) failed",
                                    {2, 3});
  // Without the braces the message carries channel -1 and card 0, and the null text again arrives
  // as "".
  vessaro::boundary::ShowMessageBox(vessaro::boundary::kCaptionErrorMessage, nullptr);
  EXPECT_TRUE(gBoxes.empty());
  ASSERT_EQ(gReceived.size(), 2u);
  EXPECT_EQ(gReceivedBoxes[0].caption, "Error");
  EXPECT_EQ(gReceivedBoxes[0].text, "Channel 3 (card 3) failed");
  EXPECT_EQ(gReceived[0].channel, 2);
  EXPECT_EQ(gReceived[0].card, 3);
  EXPECT_EQ(gReceivedBoxes[1].text, "");
  EXPECT_EQ(gReceived[1].channel, -1);
  EXPECT_EQ(gReceived[1].card, 0);

  // Reinstalling the handler removes the receiver: the receiver's count stays at 2 and only the
  // handler gets this message.
  VessaroSetMessageHandler(&recordBox);
  vessaro::boundary::ShowMessageBox("Caption", "to the handler", {0, 1});
  EXPECT_EQ(gReceived.size(), 2u);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].text, "to the handler");

  // Setting a receiver then clearing it with null leaves neither receiver nor handler, so the next
  // message goes to standard error.
  VessaroSetMessageReceiver(&receiveBox);
  VessaroSetMessageReceiver(nullptr);
  testing::internal::CaptureStderr();
  vessaro::boundary::ShowMessageBox("Caption", "to stderr", {0, 1});
  // The standard-error form leaves out channel and card.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: to stderr\n");
  EXPECT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gReceived.size(), 2u);
}

// ---- The settings folder ---------------------------------------------------

namespace boundary = vessaro::boundary;

/// A fresh folder for the test, no folder chosen and no variable set; both
/// are cleared again afterwards.
class SettingsFolderTest : public ::testing::Test {
 protected:
  // Each test starts from the executable's folder: the variable is unset and the chosen folder
  // cleared. Clearing must return 1, which needs no live capture object left by an earlier test.
  // The handler then collects any warning.
  void SetUp() override {
    folder_ = vessaro::testing::FreshTestFolder(fs::temp_directory_path() / "vessaro-boundary");
    // InForce is compared with this exact string, so the program folder is resolved through
    // fs::canonical first.
    host_ = fs::canonical(VESSARO_TEST_PROGRAM_DIR).string();
    ::unsetenv(boundary::kSettingsFolderVariable);
    ASSERT_EQ(VessaroSetSettingsFolder(nullptr), 1);
    gBoxes.clear();
    VessaroSetMessageHandler(&recordBox);
  }
  // Handler, variable and chosen folder are process-wide, so each is reset here or it would carry
  // into the next test.
  void TearDown() override {
    VessaroSetMessageHandler(nullptr);
    ::unsetenv(boundary::kSettingsFolderVariable);
    VessaroSetSettingsFolder(nullptr);
    fs::remove_all(folder_);
  }
  // Empty when the variable names no existing folder, as the missing-folder test shows; otherwise
  // the folder that SettingsFilePath joins names onto.
  static std::string InForce() { return boundary::FindSettingsFolder().directory; }

  fs::path folder_;
  std::string host_;
};

// Order of precedence: a folder set by the call, then the variable, then the executable's folder;
// clearing the call's choice falls back one step.
TEST_F(SettingsFolderTest, TheCallWinsOverTheVariableWhichWinsOverTheExecutablesFolder) {
  const fs::path byVariable = folder_ / "variable";
  const fs::path byCall = folder_ / "call";
  fs::create_directories(byVariable);
  fs::create_directories(byCall);
  EXPECT_EQ(InForce(), host_) << "neither: beside the executable, as always";

  ::setenv(boundary::kSettingsFolderVariable, byVariable.c_str(), 1);
  EXPECT_EQ(InForce(), byVariable.string());
  EXPECT_EQ(boundary::SettingsFilePath("CardSetting.ini"),
            (byVariable / "CardSetting.ini").string());

  // 1 means the folder was accepted and is now in force.
  EXPECT_EQ(VessaroSetSettingsFolder(byCall.c_str()), 1);
  EXPECT_EQ(InForce(), byCall.string());

  // Null and empty both go back to the variable, then to the executable's.
  EXPECT_EQ(VessaroSetSettingsFolder(""), 1);
  EXPECT_EQ(InForce(), byVariable.string());
  EXPECT_EQ(VessaroSetSettingsFolder(byCall.c_str()), 1);
  EXPECT_EQ(VessaroSetSettingsFolder(nullptr), 1);
  EXPECT_EQ(InForce(), byVariable.string());
  ::setenv(boundary::kSettingsFolderVariable, "", 1);
  EXPECT_EQ(InForce(), host_) << "an empty variable counts as unset";
  // None of these choices or fallbacks raised a warning box.
  EXPECT_TRUE(gBoxes.empty());
}

// "b/" is resolved against the current folder at the moment of the call and stored without its
// trailing slash. "/" stays whole, so a file name joins to "/CardConfig.xml", not
// "//CardConfig.xml".
TEST_F(SettingsFolderTest, RelativeFoldersAreTakenInTheCurrentFolderOnceAndKeptWhole) {
  fs::create_directories(folder_ / "a" / "b");
  const fs::path current = fs::current_path();
  fs::current_path(folder_ / "a");
  EXPECT_EQ(VessaroSetSettingsFolder("b/"), 1);
  // The current folder is restored before checking, so the stored path cannot depend on the
  // current folder at lookup time.
  fs::current_path(current);
  EXPECT_EQ(InForce(), (folder_ / "a" / "b").string()) << "the call resolves it when made";
  EXPECT_EQ(boundary::SettingsFilePath("CardConfig.xml"),
            (folder_ / "a" / "b" / "CardConfig.xml").string());
  EXPECT_EQ(VessaroSetSettingsFolder("/"), 1);
  EXPECT_EQ(boundary::SettingsFilePath("CardConfig.xml"), "/CardConfig.xml");
}

// A path that is not an existing folder returns 0, keeps the chosen folder and raises one
// "Settings warning" box. The box names the path twice, the reason in parentheses and the folder
// still in force.
TEST_F(SettingsFolderTest, WhatIsNoFolderIsRefusedNamingItAndTheFolderInForce) {
  const fs::path chosen = folder_ / "chosen";
  fs::create_directories(chosen);
  ASSERT_EQ(VessaroSetSettingsFolder(chosen.c_str()), 1);
  vessaro::testing::WriteFile(folder_ / "a-file", "x");
  // Each case pairs a path with the reason text expected for it: a missing path, a plain file, and
  // a path under a file, which gets the system's "Not a directory" text.
  const struct {
    fs::path folder;
    const char* why;
  } cases[] = {
      {folder_ / "missing", "(No such file or directory)"},
      {folder_ / "a-file", "(it is a file, not a folder)"},
      {folder_ / "a-file" / "below", "(Not a directory)"},
  };
  for (const auto& c : cases) {
    // Labels any failure in the loop with the path being tried.
    SCOPED_TRACE(c.folder);
    gBoxes.clear();
    EXPECT_EQ(VessaroSetSettingsFolder(c.folder.c_str()), 0);
    EXPECT_EQ(InForce(), chosen.string()) << "nothing changes";
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].caption, "Settings warning");
    EXPECT_EQ(gBoxes[0].text, "VessaroSetSettingsFolder(\"" + c.folder.string() +
                                  "\") is refused: \"" + c.folder.string() +
                                  "\" is not an existing folder " + c.why +
                                  ". The settings folder stays " + chosen.string() + ".");
  }
}

// Each LiveCaptureObject adds to a count of live objects. While the count is above zero every
// change is refused, and the message gives the count ("2 in all" with two alive). Once all are
// destroyed, changes are accepted again.
TEST_F(SettingsFolderTest, WhileACaptureObjectLivesNothingChangesAndAfterwardsItIsAcceptedAgain) {
  const fs::path first = folder_ / "first";
  const fs::path second = folder_ / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  ASSERT_EQ(VessaroSetSettingsFolder(first.c_str()), 1);
  {
    boundary::LiveCaptureObject one;
    {
      boundary::LiveCaptureObject two;
      EXPECT_EQ(VessaroSetSettingsFolder(second.c_str()), 0);
      ASSERT_EQ(gBoxes.size(), 1u);
      EXPECT_EQ(gBoxes[0].text, "VessaroSetSettingsFolder(\"" + second.string() +
                                    "\") is refused: a capture object of this library lives (2 in "
                                    "all); destroy it first, then choose the folder. The settings "
                                    "folder stays " +
                                    first.string() + ".");
    }
    // Null, which always returns 1 in SetUp, is refused here because `one` still lives.
    EXPECT_EQ(VessaroSetSettingsFolder(nullptr), 0) << "going back is a change too";
    EXPECT_EQ(InForce(), first.string());
  }
  EXPECT_EQ(VessaroSetSettingsFolder(second.c_str()), 1);
  EXPECT_EQ(InForce(), second.string());
}

// A variable naming a missing folder gives no folder at all, never a fallback. The problem text
// names the variable and the path, and SettingsFilePath returns "". A folder set by the call still
// overrides the variable.
TEST_F(SettingsFolderTest, AVariableNamingNoFolderLeavesNoFolderAndSaysWhichVariable) {
  const fs::path missing = folder_ / "missing";
  ::setenv(boundary::kSettingsFolderVariable, missing.c_str(), 1);
  const boundary::SettingsLocation location = boundary::FindSettingsFolder();
  EXPECT_EQ(location.directory, "") << "never the executable's folder instead";
  EXPECT_EQ(location.problem, "VESSARO_SETTINGS_DIR names \"" + missing.string() +
                                  "\", which is not an existing folder (No such file or "
                                  "directory): create that folder, or unset VESSARO_SETTINGS_DIR "
                                  "to use the folder of the host executable");
  // An empty path, so no settings file is looked for beside the executable.
  EXPECT_EQ(boundary::SettingsFilePath("CardSetting.ini"), "");
  // A folder chosen by the call still wins.
  ASSERT_EQ(VessaroSetSettingsFolder(folder_.c_str()), 1);
  EXPECT_EQ(InForce(), folder_.string());
}

// Two threads each hold a live object while reading the folder twice; the other two keep offering
// a or b and are refused whenever an object lives. Afterwards exactly one of the two folders is in
// force and the live count is back to zero.
TEST_F(SettingsFolderTest, CallsFromManyThreadsWithObjectsComingAndGoingLeaveOneFolderInForce) {
  const fs::path a = folder_ / "a";
  const fs::path b = folder_ / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  // Every later call may meet a live object and be refused: one folder of the
  // two is in force from the start.
  ASSERT_EQ(VessaroSetSettingsFolder(a.c_str()), 1);
  // gBoxes is for the test thread only, so refusals from the worker threads go to standard error
  // instead, captured to keep them out of the log.
  VessaroSetMessageHandler(nullptr);
  testing::internal::CaptureStderr();  // the refusals
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (t % 2 == 0) {
          boundary::LiveCaptureObject live;
          const std::string seen = InForce();
          EXPECT_EQ(InForce(), seen) << "fixed while an object lives";
        } else {
          // The result is ignored: acceptance and refusal are both allowed outcomes here.
          VessaroSetSettingsFolder((i % 2 ? a : b).c_str());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The captured refusals are read and discarded; only ending the capture matters.
  testing::internal::GetCapturedStderr();
  const std::string last = InForce();
  // Only a and b are ever offered and a is set first, so no other folder can be in force.
  EXPECT_TRUE(last == a.string() || last == b.string()) << last;
  // Null succeeds only with no object alive, showing every LiveCaptureObject took itself off the
  // count.
  EXPECT_EQ(VessaroSetSettingsFolder(nullptr), 1) << "no object left counted";
}

}  // namespace
