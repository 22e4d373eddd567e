#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "http.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace orvelin::bo;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (auto eq = kv.find('='); eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  ParseResult parsed = parseOptions(args, env);
  if (parsed.help) {
    std::cout << usage();
    return 0;
  }
  if (!parsed.error.empty()) {
    std::cerr << "orvelin-backoffice: " << parsed.error << "\n\n" << usage();
    return 2;
  }
  Options opt = parsed.options;

  // Signals are taken by one thread with sigwait, so stopping never runs inside a handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    Api api(opt);
    HttpServer server(api, opt);
    int port = server.bind();
    if (port <= 0) {
      std::cerr << "orvelin-backoffice: cannot listen on " << opt.host << ":" << opt.port << "\n";
      return 1;
    }
    std::thread([&server, stop_signals] {
      int sig = 0;
      sigwait(&stop_signals, &sig);
      while (!server.waitUntilReady()) {}  // a signal during start-up still stops the server
      server.stop();
    }).detach();
    std::cout << "listening on http://" << opt.host << ":" << port << std::endl;
    server.run();
    std::cout << "stopped" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "orvelin-backoffice: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
