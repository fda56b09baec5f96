// serve: the catalogue as web pages, read-only, until SIGTERM or SIGINT.
#include <csignal>
#include <iostream>
#include <mutex>

#include <pthread.h>

#include "skdisk/catalog/schema.h"
#include "skdisk/serve/catalog_reader.h"
#include "skdisk/serve/http_server.h"
#include "skdisk/serve/page_cache.h"
#include "skdisk/serve/pages.h"
#include "skdisk/serve/text_cache.h"
#include "skdisk/verbs/verbs.h"

namespace skdisk {

namespace {

// A request's reading of the catalogue stops after this.
constexpr std::chrono::milliseconds kTimeLimit{3000};
// Requests in flight at SIGTERM get this long to finish.
constexpr unsigned kGraceSeconds = 20;
// Pages kept for sending again while the catalogue is unchanged.
constexpr size_t kCacheBytes = 64u << 20;
// Texts kept for the searches while the catalogue is unchanged.
constexpr size_t kTextCacheBytes = 64u << 20;

}  // namespace

int run_serve(Cli& cli) {
  const Options& o = cli.o();
  serve::ServerSettings settings;
  if (o.listen && !serve::parse_listen(*o.listen, &settings))
    return cli.usage("--listen needs ADDR:PORT, such as 127.0.0.1:8098, [::1]:8098 or :8098");
  // The catalogue must open now; later a failure is one request's.
  {
    catalog::Database db;
    std::string error;
    if (!catalog::open_catalog(db, cli.image(), false, &error)) return cli.fail(error);
  }
  if (!cli.load_table()) return kExitFailed;
  // The threads the server starts inherit this mask: the signals come to sigwait.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  serve::TextCache texts(kTextCacheBytes);
  serve::ReaderPool readers(cli.image(), kTimeLimit, &texts);
  serve::PageCache cache(cli.image(), kCacheBytes);
  const CodeTable& table = cli.table();
  std::mutex log_lock;
  std::ostream& err = cli.err();
  serve::HttpServer server(
      [&](const serve::Request& request) {
        const std::string generation = cache.generation(), key = serve::page_key(request);
        if (auto kept = cache.find(key, generation)) return kept;
        auto reader = readers.take();
        auto response = std::make_shared<const serve::Response>(serve::answer(request, *reader, table));
        readers.give_back(std::move(reader));
        if (response->lasting) cache.put(key, generation, response);
        return response;
      },
      [&](const std::string& line) {
        // One write a line, whole.
        const std::string whole = line + "\n";
        std::lock_guard<std::mutex> hold(log_lock);
        err.write(whole.data(), static_cast<std::streamsize>(whole.size()));
        err.flush();
      });
  std::string error;
  if (!server.start(settings, &error)) return cli.fail(error);
  {
    std::lock_guard<std::mutex> hold(log_lock);
    const bool v6 = settings.address.find(':') != std::string::npos;
    err << "skdisk: serving " << cli.image() << " on http://" << (v6 ? "[" : "") << settings.address << (v6 ? "]" : "")
        << ":" << settings.port << "/" << std::endl;
  }
  int signal_number = 0;
  sigwait(&ending, &signal_number);
  server.stop(kGraceSeconds);
  return kExitOk;
}

}  // namespace skdisk
