/*
 * Answers HTTP requests on libmicrohttpd's own threads and writes one log line for each request
 * that got as far as access. One Exchange follows a request: log_start creates it, access fills in
 * the client and method, on_request checks the request, asks the handler and queues the answer,
 * and completed logs and frees it. Several pool threads can be in on_request at once, so the
 * handler and the logger must bear concurrent calls. The in-flight count is the state these
 * threads change together, and stop waits on it before closing the daemon.
 */
#include "skdisk/serve/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "skdisk/wording.h"

namespace skdisk::serve {

namespace {

// Every answer: no script but the server's own files, no framing, no
// guessing of types, no referrer leaking a search to other sites.
constexpr const char* kSecurityHeaders[][2] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
     "form-action 'self'; base-uri 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
};

// A request's text as the log shows it: printable ASCII, the rest \xHH.
std::string loggable(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<uint8_t>(c);
    // The quote and the backslash are escaped too, because the log line puts the request in quotes
    // and uses the backslash for its escapes: a"b comes out as a\x22b.
    if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') {
      char hex[6];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// What take_param carries from one parameter to the next. Once bad is set, why holds the text for
// the 400 page.
struct Params {
  Request* request = nullptr;
  unsigned most = 0;
  unsigned count = 0;
  bool bad = false;
  std::string why;
};

// Called by the library once for each query parameter. MHD_NO ends the walk, so the first fault
// found is the one reported.
MHD_Result take_param(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* p = static_cast<Params*>(cls);
  // The count goes up before the test, so exactly `most` parameters are accepted and the next one
  // is refused.
  if (++p->count > p->most) {
    p->bad = true;
    p->why = "too many parameters";
    return MHD_NO;
  }
  // A parameter without an equals sign, as in "?q", comes with a null value and is treated as
  // empty.
  const std::string k = key ? key : "", v = value ? value : "";
  if (!is_utf8(k) || !is_utf8(v) || k.find('\0') != std::string::npos) {
    p->bad = true;
    p->why = "a parameter is not UTF-8 text";
    return MHD_NO;
  }
  if (k.size() > 32 || v.size() > kMaxParamBytes) {
    p->bad = true;
    p->why = "a parameter is too long";
    return MHD_NO;
  }
  p->request->params.emplace(k, v);  // the first of repeated keys counts
  return MHD_YES;
}

void* log_start(void* cls, const char* uri, MHD_Connection*);
void completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode);
MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char* version,
                  const char*, size_t*, void** context);

}  // namespace

// One request's record for the log, owned by the library's per-request context pointer from
// log_start to completed. The status stays 0 when no response could be made.
struct HttpServer::Exchange {
  std::string uri, method, version, client;
  int status = 0;
  uint64_t bytes = 0;
  bool answered = false, counted = false;
};

namespace {

// The library calls this with the address as sent, query included, before it parses the request.
// The returned pointer becomes the initial *context of access and completed, which is why access
// can use it without a test.
void* log_start(void*, const char* uri, MHD_Connection*) {
  auto* e = new HttpServer::Exchange;
  e->uri = uri ? uri : "";
  return e;
}

void completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  auto* e = static_cast<HttpServer::Exchange*>(*context);
  if (e == nullptr) return;
  static_cast<HttpServer*>(cls)->on_completed(e);
  delete e;
  *context = nullptr;
}

// The library may call this again for the same request while a body arrives. The answered flag
// keeps the handler from running twice and a second response from being queued.
MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char* version,
                  const char*, size_t* upload_size, void** context) {
  auto* e = static_cast<HttpServer::Exchange*>(*context);
  if (e->answered) {
    *upload_size = 0;  // a body sent with GET is read and dropped
    return MHD_YES;
  }
  e->method = method ? method : "";
  e->version = version ? version : "";
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info && info->client_addr) {
    char text[INET6_ADDRSTRLEN] = "-";
    const sockaddr* a = info->client_addr;
    if (a->sa_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    else if (a->sa_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
    e->client = text;
  }
  // MHD_NO makes the library close the connection without an answer.
  return static_cast<HttpServer*>(cls)->on_request(connection, url, method, e) ? MHD_YES : MHD_NO;
}

}  // namespace

bool parse_listen(const std::string& text, ServerSettings* s) {
  // The last colon separates the port, so the colons inside an IPv6 address stay with the host:
  // "[::1]:80" gives "[::1]" and "80".
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  // Digits only and at most five of them, so std::stoul can neither throw nor overflow. 99999
  // still gets through here and is refused by the range test below.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long n = std::stoul(port);
  if (n > 65535) return false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // ":8098" has no host and listens on all IPv4 addresses.
  if (host.empty()) host = "0.0.0.0";
  in6_addr v6{};
  in_addr v4{};
  // Host names are refused, since only numeric addresses parse here. The settings are written
  // after this last test, so a refused text leaves them unchanged.
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1 && inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  s->address = host;
  s->port = static_cast<uint16_t>(n);
  return true;
}

HttpServer::~HttpServer() { stop(0); }

bool HttpServer::start(const ServerSettings& settings, std::string* error) {
  settings_ = settings;
  sockaddr_storage address{};
  socklen_t length = 0;
  // The inter-thread channel asked for by MHD_USE_ITC is what lets stop call MHD_quiesce_daemon on
  // a daemon with internal threads.
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  // Both pointers view the same zeroed storage. The family that parses decides how it is filled
  // in, and IPv6 needs a daemon flag as well.
  if (inet_pton(AF_INET, settings.address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(settings.port);
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, settings.address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(settings.port);
    length = sizeof *v6;
    flags |= MHD_USE_IPv6;
  } else {
    *error = settings.address + ": no IP address";
    return false;
  }
  (void)length;
  // The options are read as variable arguments, so nothing converts them: each value must already
  // have the type the library expects, such as size_t for the memory limit. MHD_OPTION_END must
  // stay last. The address structure takes precedence over the port argument.
  daemon_ = MHD_start_daemon(
      flags, settings.port, nullptr, nullptr, reinterpret_cast<MHD_AccessHandlerCallback>(access), this,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address), MHD_OPTION_CONNECTION_LIMIT,
      settings.max_connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, settings.max_connections_per_client,
      MHD_OPTION_CONNECTION_TIMEOUT, settings.timeout_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      settings.connection_memory, MHD_OPTION_URI_LOG_CALLBACK, log_start, this, MHD_OPTION_NOTIFY_COMPLETED, completed,
      this, MHD_OPTION_THREAD_POOL_SIZE, settings.threads, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    *error = settings.address + ":" + std::to_string(settings.port) + ": cannot listen (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Does nothing when no daemon runs, so the destructor may follow an explicit stop.
void HttpServer::stop(unsigned grace_seconds) {
  if (daemon_ == nullptr) return;
  // Quiescing stops new connections but leaves the open ones served, and hands the listening
  // socket to the caller. That socket is closed only after the daemon has stopped, because its
  // threads may still be using it.
  const MHD_socket listening = MHD_quiesce_daemon(daemon_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(grace_seconds);
  // The count falls in on_completed, after a response has been sent or given up, so this waits for
  // transfers and not just for handlers. With a grace of 0 the loop ends at once.
  while (in_flight_.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MHD_stop_daemon(daemon_);
  if (listening != MHD_INVALID_SOCKET) ::close(listening);
  daemon_ = nullptr;
}

int HttpServer::on_request(MHD_Connection* connection, const char* url, const char* method, Exchange* e) {
  e->answered = true;
  // Marks that this exchange raised in_flight_, so on_completed lowers it once and leaves it alone
  // for requests that never got here.
  e->counted = true;
  ++in_flight_;
  Request request;
  request.path = url ? url : "";
  const char* language = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_LANGUAGE);
  // An overlong Accept-Language is ignored rather than refused, and the language then falls back
  // to the default. The cookie counts only when it is exactly one of the two known values.
  if (language && std::strlen(language) < 256) request.accept_language = language;
  const char* cookie = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, "lang");
  if (cookie && (std::strcmp(cookie, "ja") == 0 || std::strcmp(cookie, "en") == 0)) request.cookie_language = cookie;
  const std::string m = method ? method : "";
  // Without an iterator the call just counts the header lines.
  const int headers = MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr);
  Params params;
  params.request = &request;
  params.most = settings_.max_params;
  std::shared_ptr<const Response> answer;
  // The checks run in order and the first that fails picks the answer, so the handler sees only
  // requests that passed them all.
  if (m != "GET" && m != "HEAD") {
    Response refused = error_page(405, "only GET and HEAD", request);
    refused.headers.emplace_back("Allow", "GET, HEAD");
    answer = std::make_shared<const Response>(std::move(refused));
  } else if (headers < 0 || static_cast<unsigned>(headers) > settings_.max_headers) {
    answer = std::make_shared<const Response>(error_page(431, "too many header lines", request));
  } else if (!is_utf8(request.path) || request.path.find('\0') != std::string::npos || request.path.size() > 512) {
    // The error page builds its language link from the request's path, so the unusable path is
    // replaced first.
    request.path = "/";
    answer = std::make_shared<const Response>(error_page(400, "the address is no UTF-8 text", request));
  } else if (MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, take_param, &params), params.bad) {
    // Parameters taken before the fault are dropped, which keeps them out of the error page's
    // language link and a lang among them out of the cookie.
    request.params.clear();
    answer = std::make_shared<const Response>(error_page(400, params.why, request));
  } else {
    answer = handler_(request);
  }
  MHD_Response* r = nullptr;
  if (!answer->file_path.empty()) {
    // Only a path the catalogue lists reaches here, never one of the request.
    const int fd = ::open(answer->file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, but a directory can still
    // be opened read-only, hence the test for a regular file.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // Once the response is made it owns the descriptor and closes it; otherwise it is closed
      // here.
      r = MHD_create_response_from_fd(static_cast<uint64_t>(st.st_size), fd);
      e->bytes = static_cast<uint64_t>(st.st_size);
      if (r == nullptr) ::close(fd);
    } else {
      if (fd >= 0) ::close(fd);
      answer = std::make_shared<const Response>(error_page(410, "the image file is no longer there", request));
    }
  }
  if (r == nullptr) {
    // The body is sent from the answer itself (a kept page is not copied),
    // which lives until the library lets go of it.
    auto* held = new std::shared_ptr<const Response>(answer);
    // The response borrows the body's bytes, and `held` keeps one reference to the answer until
    // the callback deletes it. A page dropped from a cache meanwhile therefore stays valid while
    // it is being sent.
    r = MHD_create_response_from_buffer_with_free_callback_cls(
        answer->body.size(), const_cast<char*>(answer->body.data()),
        [](void* cls) { delete static_cast<std::shared_ptr<const Response>*>(cls); }, held);
    if (r == nullptr) delete held;
    e->bytes = answer->body.size();
  }
  if (r == nullptr) return 0;
  const Response& response = *answer;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
  for (const auto& h : kSecurityHeaders) MHD_add_response_header(r, h[0], h[1]);
  MHD_add_response_header(r, MHD_HTTP_HEADER_VARY, "Accept-Language, Cookie");
  for (const auto& [name, value] : response.headers) MHD_add_response_header(r, name.c_str(), value.c_str());
  const auto lang = request.params.find("lang");
  // Only the two exact values are copied into the header, so no other request text can reach it.
  // The cookie lasts a year (31536000 seconds) and lets later links leave out lang.
  if (lang != request.params.end() && (lang->second == "ja" || lang->second == "en"))
    MHD_add_response_header(r, MHD_HTTP_HEADER_SET_COOKIE,
                            ("lang=" + lang->second + "; Path=/; Max-Age=31536000; SameSite=Lax").c_str());
  e->status = response.status;
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
  // The response is reference counted and a queued one is held by the connection, so this gives up
  // only the local reference, whether or not queueing worked.
  MHD_destroy_response(r);
  return queued == MHD_YES;
}

void HttpServer::on_completed(Exchange* e) {
  if (e->counted) --in_flight_;
  // An empty method means that access never ran for this exchange, as with a request that could
  // not be parsed, so there is nothing to log.
  if (!logger_ || e->method.empty()) return;
  char when[64];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%d/%b/%Y:%H:%M:%S %z", &local);
  logger_((e->client.empty() ? "-" : e->client) + " - - [" + when + "] \"" + loggable(e->method) + " " +
          loggable(e->uri) + " " + loggable(e->version) + "\" " + std::to_string(e->status) + " " +
          std::to_string(e->bytes));
}

}  // namespace skdisk::serve
