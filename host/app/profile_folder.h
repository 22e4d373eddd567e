#pragma once
// The web view's data and cache folders hold the sign-in token and what the
// content stored; the engine writes its files with the process umask, so the
// folders themselves are what keeps other accounts out.
#include <string>

namespace orvelin::app {

enum class ProfileFolder {
  Made,       // did not exist: made 0700 (missing parents too)
  Tightened,  // existed with another mode: now 0700
  Kept,       // existed 0700
  Refused,    // not a folder, another user's, or a failure: error says which
};

// Makes `path` a folder of this user with mode 0700 before the engine writes
// into it; through a link, the folder it leads to. Another user's folder is
// left as it is.
ProfileFolder prepareProfileFolder(const std::string& path, std::string& error);

}  // namespace orvelin::app
