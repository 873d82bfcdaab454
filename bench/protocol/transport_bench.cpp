// One whole exchange on loopback (connect, send a 2 KB request, receive a
// 16 KB reply until the server closes, disconnect) through the transport,
// beside the same exchange written with plain blocking sockets, against the
// same small server in the same run. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "telvare/protocol/transport.h"
#include "bench/repeated_runs.h"

namespace {

constexpr size_t kRequestBytes = 2048;
constexpr size_t kReplyBodyBytes = 16384;

std::string makeRequest() {
  std::string body(kRequestBytes, 'q');
  std::string head = "POST /kvoe/kvoerdb?MO=1&QN=q&SE=1&DI=222&DN=7&EN=0&VE=7.2.1 HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                     "Content-length: " + std::to_string(body.size()) + "\r\n\r\n";
  return head + body;
}

// Built once before main; the server reads exactly kRequest.size() bytes per connection, so both
// benchmarks must send this same request.
const std::string kRequest = makeRequest();
const std::string kReply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kReplyBodyBytes) + "\r\n\r\n" +
                           std::string(kReplyBodyBytes, 'r');

// The server of both sides: reads one request (its size is known), answers,
// closes its side and waits for the client to close.
class Server {
 public:
  // The address is zeroed, so port 0 lets the kernel pick a free loopback port, which getsockname
  // then reads back into port_. Any failure ends the process.
  Server() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("bench server");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // stop_ must be set before the shutdown: the shutdown makes the blocked accept fail, and the
  // loop exits only if it then sees stop_.
  ~Server() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  void run() {
    // A client that sends fewer bytes ends the read loop when it closes, and the reply is still
    // sent.
    std::string request(kRequest.size(), '\0');
    while (!stop_) {
      int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      size_t got = 0;
      while (got < request.size()) {
        ssize_t n = recv(connection, request.data() + got, request.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      size_t sent = 0;
      while (sent < kReply.size()) {
        ssize_t n = send(connection, kReply.data() + sent, kReply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      // Half-closing marks the end of the reply for clients that read until the server closes. The
      // drain then waits for the client's own close before closing the connection.
      shutdown(connection, SHUT_WR);
      char drain[256];
      while (recv(connection, drain, sizeof drain, 0) > 0) {
      }
      close(connection);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A function-local static, so the server thread starts at first use, serves both benchmarks and is
// stopped at exit.
Server& server() {
  static Server instance;
  return instance;
}

void BM_TransportExchange(benchmark::State& state) {
  std::string address = "127.0.0.1:" + std::to_string(server().port());
  int error = 0;
  XptConnection* connection = xptOpen(address.c_str(), &error);
  // xptOpen connects at once; every exchange below connects anew, as the
  // engine's do.
  connection->connected = 0;
  xptDisconnect(connection);
  for (auto _ : state) {
    // The engine's request block: the body rounded down to 8 plus 1344 bytes.
    int size = static_cast<int>(kRequestBytes / 8 * 8 + 1344);
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    char* reply = nullptr;
    int nonceLength, nonceOffset, contentLength, headerLength, status;
    xptSend(connection, kRequest.data(), static_cast<int>(kRequest.size()), 20000, 0, &error);
    // xptRecv is given the buffer's address and its size's address, so the free below releases
    // whatever pointer it leaves there.
    int result = xptRecv(connection, &buffer, &size, 20000, 0, &error, EXCHANGE_PULL, 0, &reply, &nonceLength,
                         &nonceOffset, &contentLength, &headerLength, &status,
                         static_cast<int>(kReplyBodyBytes));
    xptDisconnect(connection);
    // An error ends the whole program once reported, since LastRun exits on any run with an error.
    if (result != 0 || contentLength != static_cast<int>(kReplyBodyBytes)) state.SkipWithError("exchange failed");
    benchmark::DoNotOptimize(reply);
    std::free(buffer);
  }
  xptClose(&connection);
}
// Elapsed time, because part of each exchange happens on the server thread.
BENCHMARK(BM_TransportExchange)->UseRealTime();

void BM_PlainSocketExchange(benchmark::State& state) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server().port());
  // Holds the whole reply: 42 header bytes plus the 16,384-byte body gives 16,426 bytes.
  std::string buffer(64 * 1024, '\0');
  for (auto _ : state) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    size_t sent = 0;
    while (sent < kRequest.size()) {
      ssize_t n = send(s, kRequest.data() + sent, kRequest.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    size_t got = 0;
    for (;;) {
      ssize_t n = recv(s, buffer.data() + got, buffer.size() - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(s);
    // The buffer starts zero-filled and the body holds no NUL byte, so the search covers the
    // reply. 16 is the length of "Content-Length: ".
    const char* length = strstr(buffer.c_str(), "Content-Length: ");
    if (got != kReply.size() || length == nullptr || std::atoi(length + 16) != static_cast<int>(kReplyBodyBytes)) {
      state.SkipWithError("exchange failed");
    }
  }
}
BENCHMARK(BM_PlainSocketExchange)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The ratio is the plain sockets' time over the transport's, so the 0.95 goal lets the transport
  // take up to about 1/0.95, or 1.05 times, the plain time.
  return benchruns::runInterleaved(argc, argv, "protocol",
                                   {{"plain sockets / transport, per exchange", "BM_TransportExchange",
                                     "BM_PlainSocketExchange", 0.95}});
}
