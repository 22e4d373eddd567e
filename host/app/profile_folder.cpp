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

  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0) return failed(error, path, "examined", errno);
  if (S_ISLNK(seen.st_mode)) return refuse(error, path, "is a symbolic link");
  if (!S_ISDIR(seen.st_mode)) return refuse(error, path, "is not a folder");
  if (seen.st_uid != ::geteuid()) return refuse(error, path, "belongs to another user");

  // The mode is changed on what was opened, so a folder swapped for a link
  // meanwhile is not followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failed(error, path, "opened", errno);
  struct stat opened {};
  int e = ::fstat(fd, &opened) == 0 ? 0 : errno;
  const bool same = !e && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino && opened.st_uid == ::geteuid();
  // mkdir's mode passed through the umask; an existing folder has whatever it had
  const bool change = same && (opened.st_mode & 07777) != kMode;
  if (change && ::fchmod(fd, kMode) != 0) e = errno;
  ::close(fd);
  if (e) return failed(error, path, "made private", e);
  if (!same) return refuse(error, path, "changed while it was examined");
  if (made) return ProfileFolder::Made;
  return change ? ProfileFolder::Tightened : ProfileFolder::Kept;
}

}  // namespace orvelin::app
