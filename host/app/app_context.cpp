/*
 * Builds the application context from fixed values and runs an assembly callback on its own
 * thread. Caller and thread share one job record on the caller's stack: the thread writes a
 * context or an error text into it, and the caller reads it only after the join, so no lock is
 * needed.
 */
#include "app_context.h"

#include <pthread.h>

#include <exception>

#include "content_server.h"
#include "icon.h"
#include "page_security.h"

namespace orvelin::app {

AppContext makeContext(const content::AssetTable& assets) {
  AppContext c;
  c.productName = "Orvelin";
  c.identifier = "bc.merxa1";
  c.basePolicy = std::string(content::kBasePolicy);
  // Only the address is kept, so the table must outlive the context.
  c.assets = &assets;

  auto& w = c.mainWindow;
  w.label = "main";
  w.startUrl = std::string(content::kOrigin) + "/index.html";
  w.title = c.productName;
  w.width = 1440;
  w.height = 900;
  w.maximized = true;
  w.resizable = true;
  w.decorated = true;
  w.fullscreen = false;
  w.visible = true;
  w.focused = true;
  w.icon = {kIcon.data(), kIconSize, kIconSize};
  return c;
}

namespace {

struct StartupJob {
  const std::function<AppContext()>* assemble;
  AppContext result;
  std::string error;
};

// Catches everything, since an exception leaving a thread's entry function would end the process.
void* runStartupJob(void* arg) {
  auto* job = static_cast<StartupJob*>(arg);
  try {
    job->result = (*job->assemble)();
  } catch (const std::exception& e) {
    // The prefix keeps error non-empty even if what() is empty; the caller takes an empty error
    // for success.
    job->error = std::string("the generated application context failed during creation: ") + e.what();
  } catch (...) {
    job->error = "the generated application context failed during creation";
  }
  return nullptr;
}

}  // namespace

bool assembleOnStartupThread(const std::function<AppContext()>& assemble, AppContext& out, std::string& error) {
  constexpr size_t kStack = 8 * 1024 * 1024;
  StartupJob job{&assemble, {}, {}};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    started = pthread_attr_setstacksize(&attr, kStack) == 0 && pthread_create(&thread, &attr, runStartupJob, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    error = "unable to create thread with 8MiB stack";
    return false;
  }
  pthread_join(thread, nullptr);
  if (!job.error.empty()) {
    error = job.error;
    return false;
  }
  // Reached only on success, so a failed start leaves out untouched.
  out = std::move(job.result);
  return true;
}

}  // namespace orvelin::app
