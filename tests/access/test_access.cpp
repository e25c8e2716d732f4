// SPDX-License-Identifier: LGPL-2.1-or-later
// The access library: the password file (lines made by htpasswd -B), the
// listening address, the shared client limit and the rate-limited logs.
#include <gtest/gtest.h>

#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ClientLimit.h"
#include "FailedAttempts.h"
#include "ListenAddress.h"
#include "LogRateLimit.h"
#include "PasswordFile.h"

namespace {

using namespace vessaro::access;
namespace fs = std::filesystem;

// Made with `htpasswd -nbB alice 'open sesame'` and `htpasswd -nbB bob 'p:w'`.
constexpr const char* kAlice = "alice:$2y$05$dcXUgRHq1MO3nHxgVUjCVebKYlbXwwy/gcAgEsMadLVe.M54nLPl2";
constexpr const char* kBob = "bob:$2y$05$RDn2KCpaBGdHASx4neXZme1vJf6rIk9JOpPQd7tCXmO3krBBOjtqS";

// When the text fails to parse, the test records a failure with the parser's problem text. It
// still returns a file, parsed from the one valid line, so the caller's later checks run instead
// of dereferencing an empty optional.
PasswordFile ParseGood(const std::string& text) {
  std::string problem;
  std::optional<PasswordFile> file = PasswordFile::Parse(text, "users", problem);
  EXPECT_TRUE(file) << problem;
  return file ? *file : *PasswordFile::Parse(kAlice, "users", problem);
}

TEST(PasswordFile, VerifiesOnlyTheRightPasswordOfTheRightUser) {
  // The text mixes a comment line, a blank line, a CRLF line ending and a last line with no
  // newline. A size of 2 shows that only user lines are counted.
  const PasswordFile file =
      ParseGood(std::string("# viewers\n\n") + kAlice + "\r\n" + kBob);  // comment, blank, CRLF
  EXPECT_EQ(file.size(), 2u);
  struct Case {
    const char* user;
    std::string password;
    bool good;
  };
  // Only the exact password of the exact user passes. A trailing space, a prefix and an empty
  // password all fail. The 13-byte string shows that Verify compares the whole length rather than
  // stopping at the NUL. A user name that differs only in case is a different user.
  for (const Case& c : std::vector<Case>{
           {"alice", "open sesame", true},
           {"bob", "p:w", true},  // a ':' in the password belongs to it
           {"alice", "open sesame ", false},
           {"alice", "open", false},
           {"alice", "", false},
           {"alice", std::string("open sesame\0x", 13), false},  // nothing after a NUL is lost
           {"bob", "open sesame", false},                         // another user's password
           {"mallory", "open sesame", false},                     // no such user
           {"", "", false},
           {"Alice", "open sesame", false},
       })
    EXPECT_EQ(file.Verify(c.user, c.password), c.good) << c.user << " / " << c.password;
}

TEST(PasswordFile, TakesTheOtherHashesOfCrypt) {
  // yescrypt and SHA-512 as mkpasswd makes them, bcrypt as $2b$.
  for (const char* prefix : {"$y$", "$6$", "$2b$"}) {
    // With a null random source and a count of 0, crypt_gensalt_rn chooses the cost and the salt
    // randomness itself, so each prefix gets a fresh setting for that hash kind.
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    ASSERT_NE(crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting), nullptr) << prefix;
    // crypt_r needs its crypt_data zeroed before first use, which the empty braces do.
    crypt_data data{};
    const std::string hash = crypt_r("correct horse", setting, &data);
    const PasswordFile file = ParseGood("carol:" + hash);
    EXPECT_TRUE(file.Verify("carol", "correct horse")) << hash;
    EXPECT_FALSE(file.Verify("carol", "correct horse!")) << hash;
  }
}

TEST(PasswordFile, NamesTheBadLineAndHowToMendIt) {
  struct Case {
    std::string text;
    const char* says;
  };
  const std::string good = std::string(kAlice) + "\n";
  for (const Case& c : std::vector<Case>{
           {"", "holds no user"},
           {"# only a comment\n", "holds no user"},
           {good + "bob\n", "users line 2: has no ':'"},
           {good + ":$2y$05$x\n", "line 2: has no user name"},
           {good + "b b:" + std::string(kBob).substr(4) + "\n", "line 2: the user name holds a space"},
           {good + "carol:$apr1$Ml58Im7q$TMx4umYQlmzfBK67nuW.M/\n", "line 2: (user carol) the hash is one of htpasswd's old kinds"},
           {good + "dave:{SHA}EfatjsUqKYSrqv18O1FlA3hcIHI=\n", "old kinds"},
           {good + "erin:x\n", "plain text"},
           {good + "erin:\n", "the hash after ':' is empty"},
           {good + "erin:$2y$05$dcXUgRHq1MO3nHxgVUjCVebKYlbXwwy\n", "instead of 60"},
           {good + "erin:$9$nothing\n", "no kind this system's crypt(3) knows"},
           {good + "erin:$2y$05$a:b\n", "holds a ':'"},
           {good + kAlice + "\n", "line 2: user alice is already on line 1"},
       }) {
    std::string problem;
    EXPECT_FALSE(PasswordFile::Parse(c.text, "users", problem)) << c.text;
    EXPECT_NE(problem.find(c.says), std::string::npos) << "got: " << problem;
    // The hash is never echoed: it is the secret's stand-in.
    EXPECT_EQ(problem.find("$2y$05$dcX"), std::string::npos) << problem;
  }
}

class PasswordFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test binaries that run at the same time from sharing
    // one folder. TearDown removes the folder with everything in it.
    folder_ = fs::temp_directory_path() / ("vessaro-access-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path Write(const std::string& name, const std::string& text, mode_t mode) {
    const fs::path path = folder_ / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // chmod. chmod then sets the exact mode, whatever the umask did when the file was created.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }
  fs::path folder_;
};

TEST_F(PasswordFileOnDisk, RefusesWhatOthersMayChangeAndWarnsWhatTheyMayRead) {
  struct Case {
    mode_t mode;
    bool loads;
    const char* says;  // in the problem, or in the one warning
  };
  // Group read (0640) loads without a warning. Read by everyone (0644) loads but warns. Any write
  // bit for group or others (0664, 0602) refuses the file, and the message gives the mode or the
  // chmod that closes it.
  for (const Case& c : std::vector<Case>{
           {0600, true, nullptr},
           {0640, true, nullptr},
           {0644, true, "may be read by every user"},
           {0664, false, "may be changed by other users (mode 0664)"},
           {0602, false, "chmod go-w"},
       }) {
    const fs::path path = Write("users-" + std::to_string(c.mode), kAlice, c.mode);
    std::vector<std::string> warnings;
    std::string problem;
    const auto file = PasswordFile::Load(path, warnings, problem);
    EXPECT_EQ(file.has_value(), c.loads) << std::oct << c.mode << ": " << problem;
    // For a loaded file the text checked is the first warning, or empty when there is none. For a
    // refused file it is the problem text.
    const std::string said = c.loads ? (warnings.empty() ? "" : warnings[0]) : problem;
    if (c.says)
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
    else
      EXPECT_TRUE(warnings.empty()) << warnings[0];
  }
}

TEST_F(PasswordFileOnDisk, SaysWhyAFileCannotBeUsed) {
  std::vector<std::string> warnings;
  std::string problem;
  EXPECT_FALSE(PasswordFile::Load(folder_ / "missing", warnings, problem));
  EXPECT_NE(problem.find("No such file or directory (make it with: htpasswd -c -B"),
            std::string::npos)
      << problem;
  const fs::path fifo = folder_ / "fifo";
  // A FIFO with no writer would block an ordinary read. If Load did not refuse non-regular files
  // first, this case would hang instead of failing an expectation.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(PasswordFile::Load(fifo, warnings, problem));  // and does not hang
  EXPECT_NE(problem.find("not a regular file"), std::string::npos) << problem;
  EXPECT_FALSE(PasswordFile::Load(folder_, warnings, problem));
  // 2 << 20 is 2 MiB of '#' after one valid line. A comment is never an error on its own, so the
  // size limit is the only reason this file is refused.
  const fs::path big = Write("big", std::string(kAlice) + "\n" + std::string(2 << 20, '#'), 0600);
  EXPECT_FALSE(PasswordFile::Load(big, warnings, problem));
  EXPECT_NE(problem.find("larger than 1 MiB"), std::string::npos) << problem;
  const fs::path bad = Write("bad", std::string(kAlice) + "\nbob\n", 0600);
  EXPECT_FALSE(PasswordFile::Load(bad, warnings, problem));
  // The problem names the full path passed to Load, followed by the line number.
  EXPECT_NE(problem.find(bad.string() + " line 2"), std::string::npos) << problem;
}

// Strings of unequal length never match, even when one is a prefix of the other. The two-byte view
// "a\0" is not equal to "a", so a NUL is compared like any other byte.
TEST(EqualInConstantTime, ComparesEveryByte) {
  EXPECT_TRUE(EqualInConstantTime("", ""));
  EXPECT_TRUE(EqualInConstantTime("abc", "abc"));
  EXPECT_FALSE(EqualInConstantTime("abc", "abd"));
  EXPECT_FALSE(EqualInConstantTime("abc", "ab"));
  EXPECT_FALSE(EqualInConstantTime("ab", "abc"));
  EXPECT_FALSE(EqualInConstantTime(std::string_view("a\0", 2), "a"));
  EXPECT_FALSE(EqualInConstantTime("", "a"));
}

TEST(ListenAddress, TellsLoopbackFromTheNetwork) {
  struct Case {
    const char* text;
    bool valid;
    bool loopback;
    bool any;
    const char* url;  // for port 8554, host name "cameras"
  };
  // Loopback covers all of 127/8 and the IPv4-mapped form, and "localhost" becomes 127.0.0.1.
  // Wildcard addresses put the given host name into the URL, and IPv6 addresses are bracketed
  // there. Other host names, a port suffix, an octet over 255, three parts, an unclosed bracket
  // and a leading space are all refused.
  for (const Case& c : std::vector<Case>{
           {"127.0.0.1", true, true, false, "rtsp://127.0.0.1:8554/"},
           {"127.3.4.5", true, true, false, "rtsp://127.3.4.5:8554/"},
           {"::1", true, true, false, "rtsp://[::1]:8554/"},
           {"[::1]", true, true, false, "rtsp://[::1]:8554/"},
           {"::ffff:127.0.0.1", true, true, false, "rtsp://[::ffff:127.0.0.1]:8554/"},
           {"0.0.0.0", true, false, true, "rtsp://cameras:8554/"},
           {"::", true, false, true, "rtsp://cameras:8554/"},
           {"192.168.1.20", true, false, false, "rtsp://192.168.1.20:8554/"},
           {"fe80::1", true, false, false, "rtsp://[fe80::1]:8554/"},
           {"128.0.0.1", true, false, false, "rtsp://128.0.0.1:8554/"},
           {"localhost", true, true, false, "rtsp://127.0.0.1:8554/"},
           {"cameras.example", false, false, false, nullptr},
           {"", false, false, false, nullptr},
           {"127.0.0.1:8554", false, false, false, nullptr},
           {"127.0.0.256", false, false, false, nullptr},
           {"1.2.3", false, false, false, nullptr},
           {"[::1", false, false, false, nullptr},
           {" 127.0.0.1", false, false, false, nullptr},
       }) {
    std::string problem;
    const auto address = ParseListenAddress(c.text, problem);
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (!address) {
      // Each refusal's problem includes an example of a valid address, so the user sees what to
      // write.
      EXPECT_NE(problem.find("127.0.0.1 (this machine only)"), std::string::npos) << problem;
      continue;
    }
    EXPECT_EQ(address->loopback, c.loopback) << c.text;
    EXPECT_EQ(address->any, c.any) << c.text;
    EXPECT_EQ(ServerUrl("rtsp", *address, 8554, "cameras"), c.url);
  }
}

TEST(ListenAddress, WarnsOnlyBeyondLoopbackAndSaysHowToClose) {
  std::string problem;
  const ListenAddress loopback = *ParseListenAddress("127.0.0.1", problem);
  const ListenAddress every = *ParseListenAddress("0.0.0.0", problem);
  const ListenAddress one = *ParseListenAddress("10.1.2.3", problem);
  // A loopback address never warns. With both flags true there is no warning. With the first flag
  // false the text names the missing password and the htpasswd command. With the second flag false
  // it names the TLS options.
  EXPECT_EQ(ExposureWarning(loopback, false, false), "");
  EXPECT_EQ(ExposureWarning(every, true, true), "");
  const std::string open = ExposureWarning(every, false, false);
  EXPECT_NE(open.find("every network interface without a password"), std::string::npos) << open;
  EXPECT_NE(open.find("htpasswd -c -B FILE USER"), std::string::npos) << open;
  EXPECT_NE(ExposureWarning(one, false, true).find("address 10.1.2.3 without a password"),
            std::string::npos);
  EXPECT_NE(ExposureWarning(one, true, false).find("--tls-cert FILE --tls-key FILE"),
            std::string::npos);
}

TEST(ClientLimit, OneLimitOverEveryProtocol) {
  // One count is shared by every protocol. A Place gives its slot back when destroyed, so
  // resetting the optional frees one.
  ClientLimit limit(3);
  auto rtsp1 = limit.TryTake(Protocol::kRtsp);
  auto http1 = limit.TryTake(Protocol::kHttp);
  auto rtsp2 = limit.TryTake(Protocol::kRtsp);
  ASSERT_TRUE(rtsp1 && http1 && rtsp2);
  EXPECT_FALSE(limit.TryTake(Protocol::kHttp));
  EXPECT_FALSE(limit.TryTake(Protocol::kRtsp));
  EXPECT_EQ(limit.Taken(), 3);
  EXPECT_EQ(limit.Taken(Protocol::kRtsp), 2);
  http1.reset();  // a client leaves: its place serves the next, of any protocol
  EXPECT_EQ(limit.Taken(Protocol::kHttp), 0);
  auto rtsp3 = limit.TryTake(Protocol::kRtsp);
  ASSERT_TRUE(rtsp3);
  // Moving a Place carries the slot over, so the count stays at 3 after the moved-from optional is
  // reset.
  ClientLimit::Place moved = std::move(*rtsp3);  // moving keeps one place
  rtsp3.reset();
  EXPECT_EQ(limit.Taken(), 3);
  // Move-assigning gives back the slot the target held before and keeps the incoming one, so the
  // count drops from 3 to 2.
  moved = std::move(*rtsp1);  // the place moved over is given back
  EXPECT_EQ(limit.Taken(), 2);
  // A limit of 0 is raised to a maximum of 1.
  EXPECT_EQ(ClientLimit(0).Maximum(), 1);
}

TEST(ClientLimit, NeverGivesMorePlacesThanItHasUnderContention) {
  ClientLimit limit(5);
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  // Eight threads make 2000 tries each, with odd-numbered threads taking HTTP places and
  // even-numbered threads RTSP places. inside counts the places held at one moment, and most keeps
  // its peak.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        auto place = limit.TryTake(t % 2 ? Protocol::kHttp : Protocol::kRtsp);
        if (!place) continue;
        const int now = ++inside;
        int seen = most.load();
        // On failure compare_exchange_weak reloads seen, so the loop ends once most is at least
        // now, even when other threads raise it meanwhile.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --inside;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(most.load(), 5);
  // Each place is destroyed at the end of its loop pass, so after the joins every slot must be
  // back.
  EXPECT_EQ(limit.Taken(), 0);
}

TEST(LogRateLimit, AFewLinesAWindowThenSaysHowManyWereHeldBack) {
  // At most 2 lines per 60-second window, timed from the first Admit. The 99 shows that heldBack
  // is overwritten, not added to.
  LogRateLimit limit(2, std::chrono::seconds(60));
  const auto start = LogRateLimit::Clock::now();
  uint64_t heldBack = 99;
  EXPECT_TRUE(limit.Admit(start, heldBack));
  EXPECT_EQ(heldBack, 0u);
  EXPECT_TRUE(limit.Admit(start + std::chrono::seconds(1), heldBack));
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(limit.Admit(start + std::chrono::seconds(2), heldBack));
  EXPECT_FALSE(limit.Admit(start + std::chrono::seconds(59), heldBack));
  EXPECT_TRUE(limit.Admit(start + std::chrono::seconds(60), heldBack));
  // 1000 refusals at 2 s plus 1 at 59 s make 1001. At 60 s a new window opens, the line is
  // admitted, and heldBack reports that count.
  EXPECT_EQ(heldBack, 1001u);
}

TEST(FailedAttempts, LogsWhoAndWhereNeverThePassword) {
  FailedAttempts attempts(1);
  const auto now = LogRateLimit::Clock::now();
  // The newline in the user name becomes '?', so a user name can never start a second log line.
  // The name is quoted, and Note has no password parameter at all.
  const auto line = attempts.Note("RTSP", "127.0.0.1", "eve\n2026 forged line", now);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "RTSP login failed from 127.0.0.1 for user \"eve?2026 forged line\"");
  // A second failure at the same instant is refused by the rate limit but still counted. That
  // count appears in the next admitted line, and Total includes it: 3 failures in all.
  EXPECT_FALSE(attempts.Note("RTSP", "127.0.0.1", "", now));
  const auto later = attempts.Note("HTTP", "::1", "", now + std::chrono::minutes(1));
  ASSERT_TRUE(later);
  EXPECT_EQ(*later,
            "HTTP login failed from ::1 (no user name given) (and 1 more failed logins since the "
            "last such line)");
  EXPECT_EQ(attempts.Total(), 3u);
  // Printable keeps the first 64 characters of the 100 and appends "...".
  EXPECT_EQ(Printable(std::string(100, 'x'), 64), std::string(64, 'x') + "...");
}

}  // namespace
