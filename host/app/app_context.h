#pragma once
// The application context: makeContext gives the program's own facts, then
// main adds this user's folders (and the test host its settings) before the
// run; from runApplication on it is only read.
#include <functional>
#include <string>

#include "shell.h"

namespace orvelin::content { class AssetTable; }
namespace orvelin::journal { class FileSystem; }

namespace orvelin::app {

struct AppContext {
  std::string productName;
  std::string identifier;  // also names the web view's profile folders
  shell::WindowSettings mainWindow;
  std::string basePolicy;  // content security policy the ContentServer adds to
  const content::AssetTable* assets = nullptr;
  // The journal's root, beside the web view's profile (set from EngineOptions::dataDir).
  std::string journalDir;
  // Where a later start of the same user finds this one (instance.h); "" : nowhere.
  std::string instanceDir;
  // Where the journal's files go: the disk when null (the test host may keep
  // them in memory for a benchmark).
  journal::FileSystem* journalFileSystem = nullptr;
};

// The context of this program, with the compiled-in content.
AppContext makeContext(const content::AssetTable& assets);

// Runs `assemble` on a thread with an 8 MiB stack and waits for it. On failure
// returns false and fills error with the one-line reason.
// A thread rather than a plain call on purpose: the assembly then runs on the
// same known stack whatever the main thread was given (ulimit -s here, 1 MiB
// on Windows), and start-up promises both that size and its own failure,
// "unable to create thread with 8MiB stack" with exit code 101.
bool assembleOnStartupThread(const std::function<AppContext()>& assemble, AppContext& out, std::string& error);

}  // namespace orvelin::app
