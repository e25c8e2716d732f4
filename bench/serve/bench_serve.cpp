// SPDX-License-Identifier: LGPL-2.1-or-later
// What vessaro-serve costs, each figure a ratio of the same run:
// - Clients/N: the server's CPU seconds per second serving four 768 x 576
//   colour channels at 25 frames a second to N clients, each of which
//   watches all four channels as the page does (4 N streams), against the
//   same with 1 client ("x_one_client", the median of three rounds): each
//   frame is encoded once (encodes_per_s stays 100), so 32 clients cost only
//   the sending more than 1.
// - IdleServer: the server with no client against a bare capture process
//   (InitCard, Capture, nothing else) on the same settings, both running at
//   the same time ("x_bare_capture", the median of three rounds): nothing is
//   encoded while nobody watches.
// - Encode: the feed's encode of one picture (TurboJPEG into the encoder's
//   buffer, then the MJPEG part around a copy) against tjCompress2 alone on
//   the same picture with the same settings ("x_tjCompress2"); and GStreamer's
//   jpegenc, through appsrc and appsink, on the same picture. CPU time of
//   the process per picture.
// The servers run as processes of their own (the program the package
// installs); their CPU is read from /proc. The clients read in this process.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <turbojpeg.h>

#include <vessaro/CGSim.h>
#include <vessaro/CVessaro.h>

#include "BenchSupport.h"
#include "EncodedFrame.h"
#include "JpegEncoder.h"

#ifdef VESSARO_BENCH_JPEGENC
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#endif

namespace {

using namespace std::chrono_literals;

constexpr int kChannels = 4;
constexpr int kWidth = 768;
constexpr int kHeight = 576;
constexpr auto kWarmUp = 1s;
constexpr auto kMeasure = 4s;

std::string SettingsFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
  folder = folder.substr(0, folder.rfind('/')) + "/serve-settings";
  std::filesystem::create_directories(folder);
  std::ofstream out(folder + "/CardConfig.xml", std::ios::trunc);
  out << "<Config><CardParam><CardType>qp</CardType><VideoFormat>1</VideoFormat>"
         "<VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>";
  for (int i = 0; i < kChannels; ++i)
    out << "<Capture><ImageSize width=\"" << kWidth << "\" height=\"" << kHeight
        << "\"/><ImageParam brightness=\"128\" contrast=\"128\" hue=\"128\" saturation=\"128\"/>"
           "<Crop left=\"0\" right=\"0\" top=\"0\" bottom=\"0\"/><Rotate>3</Rotate></Capture>";
  out << "</Config>";
  return folder;
}

/// CPU seconds of process `pid` so far, to the nanosecond: the sum of its
/// threads' time on a CPU (/proc/PID/task/*/schedstat; every thread lives
/// through the measurement).
double CpuSeconds(pid_t pid) {
  double total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long nanoseconds = 0;
    if (in >> nanoseconds) total += static_cast<double>(nanoseconds) * 1e-9;
  }
  return total;
}

/// A vessaro-serve process on a free loopback port.
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& settings) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      setenv("CGSIM_FPS", "25", 1);
      setenv("VESSARO_CARD_SDK", "sim", 1);
      execl(VESSARO_SERVE_PROGRAM, "vessaro-serve", "--http-port", "0", "--settings",
            settings.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while (text.find("Serving http://127.0.0.1:") == std::string::npos &&
           (got = read(out[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(got));
    const size_t at = text.find("Serving http://127.0.0.1:");
    if (at != std::string::npos) port_ = std::atoi(text.c_str() + at + 25);
    output_ = out[0];
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int output_ = -1;
};

/// Stream clients that read and drop everything, on a thread of their own:
/// `streams` streams, round robin over the channels.
class StreamClients {
 public:
  StreamClients(int port, int streams) : epoll_(epoll_create1(0)) {
    for (int i = 0; i < streams; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) continue;
      const std::string request = "GET /channel/" + std::to_string(i % kChannels + 1) +
                                  "/stream.mjpeg HTTP/1.1\r\nHost: bench\r\n\r\n";
      if (write(fd, request.data(), request.size()) < 0) continue;
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
      sockets_.push_back(fd);
    }
    reader_ = std::thread([this] {
      std::vector<char> buffer(1 << 20);
      epoll_event events[64];
      while (!stop_.load()) {
        const int ready = epoll_wait(epoll_, events, 64, 100);
        for (int i = 0; i < ready; ++i) {
          const ssize_t got = read(events[i].data.fd, buffer.data(), buffer.size());
          if (got > 0) bytes_ += static_cast<uint64_t>(got);
        }
      }
    });
  }
  ~StreamClients() {
    stop_.store(true);
    reader_.join();
    for (int fd : sockets_) close(fd);
    close(epoll_);
  }
  uint64_t bytes() const { return bytes_.load(); }

 private:
  const int epoll_;
  std::vector<int> sockets_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread reader_;
};

/// The JPEGs the server on `port` has encoded so far: the sum of its
/// vessaro_jpeg_encode_seconds_count over the channels.
double Encodes(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string text;
  const std::string request = "GET /metrics HTTP/1.0\r\n\r\n";
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, request.data(), request.size()) > 0) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  double total = 0;
  const std::string name = "\nvessaro_jpeg_encode_seconds_count{";
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
    total += std::strtod(text.c_str() + text.find("} ", at) + 2, nullptr);
  return total;
}

/// The server's CPU seconds per second with `streams` stream clients, and
/// the JPEGs it encoded per second (from its /metrics).
double ServerCpuPerSecond(int streams, double* megabytesPerSecond = nullptr,
                          double* encodesPerSecond = nullptr) {
  ServerProcess server(SettingsFolder());
  if (server.port() == 0) return -1;
  StreamClients readers(server.port(), streams);
  std::this_thread::sleep_for(kWarmUp);
  const double encodesStart = Encodes(server.port());
  const double cpuStart = CpuSeconds(server.pid());
  const uint64_t bytesStart = readers.bytes();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasure);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (megabytesPerSecond)
    *megabytesPerSecond = static_cast<double>(readers.bytes() - bytesStart) / 1e6 / seconds;
  const double cpu = (CpuSeconds(server.pid()) - cpuStart) / seconds;
  if (encodesPerSecond) *encodesPerSecond = (Encodes(server.port()) - encodesStart) / seconds;
  return cpu;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

/// Rounds of each comparison: the machine's other work moves single
/// figures by several per cent; the median of the rounds' ratios holds.
constexpr int kRounds = 3;

void Clients(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  std::vector<double> cpu, one, ratios, megabytes, encodes;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double readMB = 0, encoded = 0;
      const double baseline = ServerCpuPerSecond(kChannels);
      const double served = ServerCpuPerSecond(clients * kChannels, &readMB, &encoded);
      if (baseline <= 0 || served <= 0) {
        state.SkipWithError("vessaro-serve did not start");
        return;
      }
      one.push_back(baseline);
      cpu.push_back(served);
      ratios.push_back(served / baseline);
      megabytes.push_back(readMB);
      encodes.push_back(encoded);
    }
    state.SetIterationTime(Median(cpu));
  }
  state.counters["cpu_per_s"] = Median(cpu);
  state.counters["one_client_cpu_per_s"] = Median(one);
  state.counters["x_one_client"] = Median(ratios);
  state.counters["encodes_per_s"] = Median(encodes);
  state.counters["MB_per_s_read"] = Median(megabytes);
}
BENCHMARK(Clients)->Arg(8)->Arg(32)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

/// The child's side of IdleServer: CPU seconds per second of a capture
/// that only runs.
int BareCaptureChild() {
  CVessaro capture;
  capture.InitCard();
  capture.Capture();
  std::this_thread::sleep_for(kWarmUp);
  timespec start, end;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  const auto wallStart = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kMeasure);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double cpu = static_cast<double>(end.tv_sec - start.tv_sec) +
                     static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
  capture.Capture();
  std::printf("%.9f\n", cpu / wall);
  return 0;
}

// The server and the bare capture run at the same time, so that both meet
// the same machine.
void IdleServer(benchmark::State& state) {
  std::vector<double> server, bare, ratios;
  const std::string settings = SettingsFolder();
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<double> figures;
      std::thread child([&figures, &settings] {
        figures = vessaro::bench::FiguresInFreshProcess(
            {"bare"},
            {"VESSARO_SETTINGS_DIR=" + settings, "CGSIM_FPS=25", "VESSARO_CARD_SDK=sim"});
      });
      const double served = ServerCpuPerSecond(0);
      child.join();
      if (served <= 0 || figures.empty() || figures[0] <= 0) {
        state.SkipWithError("a process did not start");
        return;
      }
      server.push_back(served);
      bare.push_back(figures[0]);
      ratios.push_back(served / figures[0]);
    }
    state.SetIterationTime(Median(server));
  }
  state.counters["cpu_per_s"] = Median(server);
  state.counters["bare_cpu_per_s"] = Median(bare);
  state.counters["x_bare_capture"] = Median(ratios);
}
BENCHMARK(IdleServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

/// One 768 x 576 picture of the simulated card 1, grey or B, G, R.
std::vector<unsigned char> CardPicture(int samples, vessaro::serve::PictureView& view) {
  static std::vector<unsigned char> pictures[4];
  std::vector<unsigned char>& bytes = pictures[samples];
  if (bytes.empty()) {
    CGSimReset(4);
    const std::string folder = SettingsFolder();
    if (samples == 1) {  // the grey format
      std::ofstream out(folder + "/CardConfig.xml", std::ios::trunc);
      out << "<Config><CardParam><CardType>qp</CardType><VideoFormat>5</VideoFormat>"
             "<VideoSource>0</VideoSource><SourceIndex>1</SourceIndex></CardParam>"
             "<Capture><ImageSize width=\"768\" height=\"576\"/></Capture></Config>";
    }
    setenv("VESSARO_SETTINGS_DIR", folder.c_str(), 1);
    CVessaro capture;
    capture.InitCard();
    capture.Capture();
    CGSimDeliverFrames(1, 2);
    IplImage* picture = nullptr;
    capture.GetChannelImage(0, &picture);
    for (int y = 0; y < picture->height; ++y) {
      const auto* row = reinterpret_cast<const unsigned char*>(picture->imageData) +
                        static_cast<size_t>(y) * static_cast<size_t>(picture->widthStep);
      bytes.insert(bytes.end(), row, row + picture->width * picture->nChannels);
    }
    cvReleaseImage(&picture);
    capture.Capture();
  }
  view = {bytes.data(), kWidth, kHeight, samples, kWidth * samples};
  return bytes;
}

/// Times a loop body in the process's CPU time: the machine's other work
/// does not count, and jpegenc's work on its streaming thread does.
class CpuTimer {
 public:
  void Start() { start_ = Now(); }
  void Stop() {
    total_ += Now() - start_;
    ++runs_;
  }
  double meanSeconds() const { return runs_ ? total_ / static_cast<double>(runs_) : 0; }

 private:
  static double Now() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  }
  double start_ = 0;
  double total_ = 0;
  long runs_ = 0;
};

/// tjCompress2 alone, with the feed's settings, into a buffer of its own:
/// the floor of every encode here.
class BareJpeg {
 public:
  explicit BareJpeg(int samples)
      : samples_(samples),
        subsampling_(samples == 1 ? TJSAMP_GRAY : TJSAMP_420),
        capacity_(tjBufSize(kWidth, kHeight, subsampling_)),
        buffer_(tjAlloc(static_cast<int>(capacity_))) {}
  ~BareJpeg() {
    tjFree(buffer_);
    tjDestroy(handle_);
  }
  void Encode(const vessaro::serve::PictureView& view) {
    timer.Start();
    unsigned long length = capacity_;
    tjCompress2(handle_, view.pixels, kWidth, view.rowBytes, kHeight,
                samples_ == 1 ? TJPF_GRAY : TJPF_BGR, &buffer_, &length, subsampling_, 80,
                TJFLAG_NOREALLOC | TJFLAG_FASTDCT);
    benchmark::DoNotOptimize(buffer_);
    timer.Stop();
  }
  CpuTimer timer;

 private:
  const int samples_;
  const int subsampling_;
  const unsigned long capacity_;
  unsigned char* buffer_;  ///< owned
  tjhandle handle_ = tjInitCompress();
};

void Encode(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  vessaro::serve::PictureView view;
  CardPicture(samples, view);
  vessaro::serve::JpegEncoder encoder(80);
  BareJpeg bare(samples);
  CpuTimer ours;
  size_t jpegBytes = 0;
  const auto encodeOurs = [&] {
    ours.Start();
    const unsigned char* jpeg = nullptr;
    size_t size = 0;
    std::string problem;
    encoder.Encode(view, &jpeg, &size, problem);
    auto frame = vessaro::serve::MakeEncodedFrame(jpeg, size, VessaroFrameInfo{1, 1, 1, 0},
                                                  kWidth, kHeight);
    benchmark::DoNotOptimize(frame.get());
    ours.Stop();
    jpegBytes = size;
  };
  // Taking turns at going first, so that neither always finds the picture
  // in the cache the other just read.
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) {
      encodeOurs();
      bare.Encode(view);
    } else {
      bare.Encode(view);
      encodeOurs();
    }
    oursFirst = !oursFirst;
  }
  state.counters["jpeg_KB"] = static_cast<double>(jpegBytes) / 1e3;
  state.counters["encode_ms"] = ours.meanSeconds() * 1e3;
  vessaro::bench::ReportAgainstFloor(state, "tjCompress2", ours.meanSeconds(),
                                     bare.timer.meanSeconds());
}
BENCHMARK(Encode)->ArgName("samples")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

#ifdef VESSARO_BENCH_JPEGENC
/// GStreamer's jpegenc on the same picture at the same quality: pushed into
/// appsrc, pulled from appsink, one at a time, against tjCompress2.
void Jpegenc(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  vessaro::serve::PictureView view;
  const std::vector<unsigned char> bytes = CardPicture(samples, view);
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  const std::string caps = std::string("video/x-raw,format=") + (samples == 1 ? "GRAY8" : "BGR") +
                           ",width=768,height=576,framerate=25/1";
  GstElement* pipeline = gst_parse_launch(
      ("appsrc name=in format=time caps=" + caps +
       " ! jpegenc quality=80 ! appsink name=out sync=false")
          .c_str(),
      &error);
  if (pipeline == nullptr) {
    state.SkipWithError("jpegenc is not installed");
    return;
  }
  GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  BareJpeg bare(samples);
  CpuTimer jpegenc;
  size_t jpegBytes = 0;
  for (auto _ : state) {
    // GRAY8 and BGR rows of 768 pixels are 4-byte aligned already: the
    // picture is GStreamer's layout as it is.
    jpegenc.Start();
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
    gst_app_src_push_buffer(GST_APP_SRC(in), buffer);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(out));
    jpegBytes = gst_buffer_get_size(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    jpegenc.Stop();
    bare.Encode(view);
  }
  state.counters["encode_ms"] = jpegenc.meanSeconds() * 1e3;
  vessaro::bench::ReportAgainstFloor(state, "tjCompress2", jpegenc.meanSeconds(),
                                     bare.timer.meanSeconds());
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(in);
  gst_object_unref(out);
  gst_object_unref(pipeline);
  state.counters["jpeg_KB"] = static_cast<double>(jpegBytes) / 1e3;
}
BENCHMARK(Jpegenc)->ArgName("samples")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == vessaro::bench::kChildFlag &&
      std::string(argv[2]) == "bare")
    return BareCaptureChild();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
