// The archive's HTTP side over libmicrohttpd: GET and HEAD only, bounded
// requests (line and headers within a connection's memory, a count of
// headers and parameters, UTF-8 parameters), bounded connections with a
// timeout for slow clients, security headers on every answer, and one
// common-log-format line per request handed to the caller.  A pool of
// threads answers, each polling many connections.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "skdisk/serve/pages.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace skdisk::serve {

inline constexpr uint16_t kDefaultPort = 8098;

struct ServerSettings {
  std::string address = "127.0.0.1";
  uint16_t port = kDefaultPort;
  unsigned max_connections = 256;
  unsigned max_connections_per_client = 64;
  unsigned timeout_seconds = 10;     // an idle or slow connection is closed after this
  size_t connection_memory = 32768;  // request line and headers must fit
  unsigned max_headers = 64;
  unsigned max_params = 32;
  // Threads that answer requests, each over many connections (epoll): a
  // slow client holds none of them, a long search holds one.
  unsigned threads = 8;
};

// "ADDR:PORT", "[V6ADDR]:PORT" or ":PORT" into the settings; false when it
// is none of them.
bool parse_listen(const std::string& text, ServerSettings* settings);

class HttpServer {
 public:
  using Handler = std::function<std::shared_ptr<const Response>(const Request&)>;
  using Logger = std::function<void(const std::string& line)>;

  HttpServer(Handler handler, Logger logger) : handler_(std::move(handler)), logger_(std::move(logger)) {}
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens and serves on threads of its own; false with the reason.
  bool start(const ServerSettings& settings, std::string* error);
  // Stops taking connections, lets the requests in flight finish (for at
  // most grace_seconds), then closes.
  void stop(unsigned grace_seconds);

  // For the library's callbacks.
  struct Exchange;
  int on_request(::MHD_Connection* connection, const char* url, const char* method, Exchange* exchange);
  void on_completed(Exchange* exchange);

 private:
  Handler handler_;
  Logger logger_;
  ServerSettings settings_;
  MHD_Daemon* daemon_ = nullptr;
  std::atomic<int> in_flight_{0};
};

}  // namespace skdisk::serve
