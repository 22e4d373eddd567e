#include "profile_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvelin::app {
namespace {

constexpr mode_t kMode = 0700;

// Missing base folders (~/.local/share on a fresh account) are made 0700, as
// the desktop's base-directory rules ask; existing ones are not touched.
int makeParents(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return 0;
  const std::string parent = path.substr(0, slash);
  if (::mkdir(parent.c_str(), kMode) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  if (int e = makeParents(parent)) return e;
  return ::mkdir(parent.c_str(), kMode) == 0 || errno == EEXIST ? 0 : errno;
}

ProfileFolder refuse(std::string& error, const std::string& path, const std::string& why) {
  error = "profile folder " + path + " " + why;
  return ProfileFolder::Refused;
}

ProfileFolder failed(std::string& error, const std::string& path, const char* verb, int err) {
  return refuse(error, path, std::string("could not be ") + verb + ": " + std::strerror(err));
}

}  // namespace

ProfileFolder prepareProfileFolder(const std::string& path, std::string& error) {
  bool made = ::mkdir(path.c_str(), kMode) == 0;
  if (!made && errno == ENOENT) {
    if (int e = makeParents(path)) return failed(error, path, "made", e);
    made = ::mkdir(path.c_str(), kMode) == 0;
  }
  if (!made && errno != EEXIST) return failed(error, path, "made", errno);

  // A link is the operator's own arrangement (the profile on another disk):
  // what it leads to must be a folder of this user, and is made private. The
  // checks and the mode change are made on what was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR ? refuse(error, path, "is not a folder") : failed(error, path, "opened", errno);
  struct stat opened {};
  int e = ::fstat(fd, &opened) == 0 ? 0 : errno;
  const bool own = !e && opened.st_uid == ::geteuid();
  // mkdir's mode passed through the umask; an existing folder has whatever it had
  const bool change = own && (opened.st_mode & 07777) != kMode;
  if (change && ::fchmod(fd, kMode) != 0) e = errno;
  ::close(fd);
  if (e) return failed(error, path, "made private", e);
  if (!own) return refuse(error, path, "belongs to another user");
  if (made) return ProfileFolder::Made;
  return change ? ProfileFolder::Tightened : ProfileFolder::Kept;
}

}  // namespace orvelin::app
