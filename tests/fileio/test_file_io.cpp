// SPDX-License-Identifier: LGPL-2.1-or-later
// The shared file helpers: only regular files are opened, nothing ever waits
// on a FIFO, and every refusal says what is in the file's place.
#include "FileIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"

namespace fs = std::filesystem;
using namespace vessaro::fileio;

namespace {

// A fresh folder in the current one (the test's own build folder).
class FileIoTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder named "work" under the current one, and TearDown removes it with
  // all it holds, so the FIFOs, sockets and links one test makes never reach the next.
  void SetUp() override { dir_ = vessaro::testing::FreshTestFolder(fs::current_path() / "work"); }
  void TearDown() override { fs::remove_all(dir_); }
  // Joins a name onto the test folder and gives it as a string, the form the helpers under test
  // take.
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

/// Runs `read` on another thread and gives its result, or fails the test
/// when it has not finished within five seconds (it would hang for ever on
/// a FIFO opened for a blocking read; the thread is then left behind).
template <typename Read>
std::optional<FileContents> WithinFiveSeconds(Read read) {
  // The promise is shared between this thread and the detached one, so the reader can still set
  // its value after a timeout has made this function return.
  auto result = std::make_shared<std::promise<FileContents>>();
  std::future<FileContents> done = result->get_future();
  // The lambda copies `result` and `read`, so the thread does not depend on this function's locals
  // once it has returned.
  std::thread([result, read] { result->set_value(read()); }).detach();
  if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the read did not finish within 5 s";
    return std::nullopt;
  }
  // get is reached only after the value is ready, so it does not block here.
  return done.get();
}

// A 100000-byte file with a NUL byte inside must come back whole, so the reader stops neither at a
// NUL nor after one partial read. st_size shows that the file's status is handed back along with
// its bytes.
TEST_F(FileIoTest, RegularFileIsReadWholeWithItsStatus) {
  std::string big(100000, 'x');
  big[70000] = '\0';  // bytes pass untouched
  vessaro::testing::WriteFile(path("big"), big);
  FileContents file = ReadRegularFile(path("big"));
  ASSERT_TRUE(file.ok()) << file.reason();
  EXPECT_EQ(file.data, big);
  EXPECT_EQ(file.info.st_size, 100000);
  EXPECT_EQ(file.reason(), "");

  // The temporary ofstream creates the file and closes it at the end of the statement, leaving an
  // empty regular file that must still count as ok.
  std::ofstream(path("empty"), std::ios::binary);
  // The link's target "big" is relative, so it is resolved against the link's own folder and
  // points at the big file in the test folder.
  fs::create_symlink("big", dir_ / "link");
  EXPECT_TRUE(ReadRegularFile(path("empty")).ok());
  EXPECT_EQ(ReadRegularFile(path("link")).data, big) << "a link is followed";

  // OpenRegularFile followed by ReadToEnd is the two-step form of ReadRegularFile. ReadToEnd gives
  // 0 when it succeeds and fills `data`.
  OpenedFile opened = OpenRegularFile(path("big"));
  ASSERT_TRUE(opened.ok());
  std::string data;
  // fd.get() lends the descriptor number without taking it from `opened`.
  EXPECT_EQ(ReadToEnd(opened.fd.get(), data), 0);
  EXPECT_EQ(data, big);
}

// Every kind of file that is not regular must be refused with its kind named, an errno (EISDIR for
// a folder, EINVAL for the rest), a reason built from the kind, and no data. Each read runs under
// WithinFiveSeconds, so a helper that opened the FIFO for a blocking read fails the test instead
// of hanging it.
TEST_F(FileIoTest, AnythingButARegularFileIsRefusedAtOnceAndNamed) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0) << std::strerror(errno);
  fs::create_directory(dir_ / "folder");
  // A link to the FIFO is followed and reported as the FIFO itself, not as a link.
  fs::create_symlink("fifo", dir_ / "link-to-fifo");
  // A socket bound in the folder (its path must fit sockaddr_un).
  FileDescriptor socketFd(::socket(AF_UNIX, SOCK_STREAM, 0));
  // Zero-filled, so the path copied into sun_path later ends with a NUL.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = path("sock");
  // The strict "<" leaves room for the terminating NUL in sun_path. If socket() failed or the
  // build folder's path is too long, the socket case is dropped instead of failing the test.
  const bool haveSocket = socketFd.valid() && socketPath.size() < sizeof address.sun_path;
  if (haveSocket) {
    std::strcpy(address.sun_path, socketPath.c_str());
    // bind creates the socket file at socketPath, which gives the folder an entry of the socket
    // kind.
    ASSERT_EQ(::bind(socketFd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }

  struct Case {
    std::string path;
    const char* kind;
    int error;
  };
  // /dev/null serves as a character device that exists on any Linux system.
  std::vector<Case> cases = {
      {path("fifo"), "a FIFO (named pipe)", EINVAL},
      {path("link-to-fifo"), "a FIFO (named pipe)", EINVAL},
      {path("folder"), "a folder", EISDIR},
      {"/dev/null", "a character device", EINVAL},
  };
  // The socket case is added only when the socket could be bound.
  if (haveSocket) cases.push_back({socketPath, "a socket", EINVAL});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<FileContents> file = WithinFiveSeconds([&c] { return ReadRegularFile(c.path); });
    // ASSERT stops this round if the read timed out, since the checks after it would otherwise
    // dereference an empty optional.
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(file->ok());
    // missing() must be false here: something exists at the path, only of the wrong kind.
    EXPECT_FALSE(file->missing());
    EXPECT_STREQ(file->kind, c.kind);
    EXPECT_EQ(file->error, c.error);
    EXPECT_EQ(file->reason(), std::string("it is ") + c.kind + ", not a regular file");
    EXPECT_TRUE(file->data.empty());
  }
}

// missing() holds for ENOENT and for ENOTDIR, where a regular file is used as a folder. In both
// cases kind is null and the reason is the system's text. A file that exists but cannot be read
// (EACCES) is not missing.
TEST_F(FileIoTest, MissingFilesAndFoldersAreToldApartFromUnreadableOnes) {
  vessaro::testing::WriteFile(path("plain"), "x");
  const std::pair<std::string, int> missing[] = {
      {path("none"), ENOENT}, {path("none/inside"), ENOENT}, {path("plain/inside"), ENOTDIR}};
  for (const auto& [name, error] : missing) {
    SCOPED_TRACE(name);
    FileContents file = ReadRegularFile(name);
    EXPECT_TRUE(file.missing());
    EXPECT_EQ(file.error, error);
    EXPECT_EQ(file.kind, nullptr);
    EXPECT_EQ(file.reason(), SystemReason(error));
  }
  if (::geteuid() != 0) {  // root reads whatever the permission bits say
    // With every permission bit cleared, a user who is not root is refused with EACCES.
    fs::permissions(path("plain"), fs::perms::none);
    FileContents file = ReadRegularFile(path("plain"));
    EXPECT_EQ(file.error, EACCES);
    EXPECT_FALSE(file.missing());
  }
}

// The write end is closed at once, so only fds[0] is followed. A moved-from FileDescriptor is left
// invalid and the new one holds the same number. close gives 0, and a second close on an emptied
// descriptor also gives 0.
TEST(FileDescriptorTest, ClosesWhatItOwnsOnceAndHandsItOver) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  FileDescriptor first(fds[0]);
  FileDescriptor second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(second.get(), fds[0]);
  EXPECT_EQ(second.close(), 0);
  EXPECT_FALSE(second.valid());
  EXPECT_EQ(second.close(), 0) << "nothing left to close";
  // F_GETFD fails with -1 on a descriptor that is not open, which shows close really released the
  // number.
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1) << "closed";
}

// SystemReason gives strerror's text, and it must still give some text for an errno value that
// does not exist, such as 123456.
TEST(SystemReasonTest, IsTheSystemsText) {
  EXPECT_EQ(SystemReason(ENOENT), std::strerror(ENOENT));
  EXPECT_EQ(SystemReason(ENOSPC), std::strerror(ENOSPC));
  EXPECT_FALSE(SystemReason(123456).empty());
}

// Doubled separators and "." segments are dropped, and a trailing separator is kept. "." alone and
// "" stay as they are, so a path that is not empty is never cleaned down to nothing.
TEST(CleanPathTest, DropsRepeatedSeparatorsAndDotSegmentsOnly) {
  const struct {
    const char* given;
    const char* printed;
  } kCases[] = {
      {"/opt/cam//CardConfig.xml", "/opt/cam/CardConfig.xml"},
      {"/opt/./cam/./CardSetting.ini", "/opt/cam/CardSetting.ini"},
      {"//opt///cam/", "/opt/cam/"},
      {"./CardSetting.ini", "CardSetting.ini"},
      {"cam/../CardSetting.ini", "cam/../CardSetting.ini"},  // ".." may cross a link
      {"/", "/"},
      {"/./", "/"},
      {".", "."},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(CleanPath(c.given), c.printed) << c.given;
}

// Each text is parsed with both blank sets. Blanks around the number, a single sign and leading
// zeros are accepted. Hex, fractions, exponents, inner blanks, a doubled or lone sign and values
// outside int are refused. "\r\n12\n" shows that only kXmlBlanks counts CR and LF as blanks.
TEST(ParseDecimalTest, TakesOnlyWholeDecimalNumbersInIntRange) {
  struct Case {
    const char* text;
    std::optional<int> line;  // with kLineBlanks
    std::optional<int> xml;   // with kXmlBlanks
  };
  const Case cases[] = {
      {"42", 42, 42},
      {"  -7\t", -7, -7},
      {"+5", 5, 5},
      {"007", 7, 7},
      {"-0", 0, 0},
      {"2147483647", INT_MAX, INT_MAX},
      {"-2147483648", INT_MIN, INT_MIN},
      {"\r\n12\n", std::nullopt, 12},
      {"", std::nullopt, std::nullopt},
      {"   ", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"12abc", std::nullopt, std::nullopt},
      {"99999999999", std::nullopt, std::nullopt},
      {"2147483648", std::nullopt, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"- 1", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"1 2", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace quotes the text so that its blanks show in a failure.
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(ParseDecimal(c.text, kLineBlanks), c.line);
    EXPECT_EQ(ParseDecimal(c.text, kXmlBlanks), c.xml);
  }
}

}  // namespace
