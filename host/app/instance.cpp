/*
 * Lets a later start find the running terminal through a Unix socket and have its window raised.
 * The asking side connects, checks the peer's user, then waits for a fixed reply until a deadline.
 * The listening side binds the socket and answers from the default GLib main context, so that loop
 * must turn for a reply to come. Both sides build the same path from the folder and go on only
 * with a peer of their own user id.
 */
#include "instance.h"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvelin::app {
namespace {

constexpr char kShown[] = "shown\n";

bool socketAddress(const std::string& dir, sockaddr_un& address, std::string& path) {
  path = dir + "/instance";
  address = {};
  address.sun_family = AF_UNIX;
  // sun_path is a fixed array and the copy includes the closing null, so a path exactly as long as
  // the array is refused too.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool sameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// The user's own folder, not a symlink, readable by nobody else.
bool privateFolder(const std::string& dir, std::string& error) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    error = dir + ": " + g_strerror(errno);
    return false;
  }
  struct stat st{};
  // lstat does not follow a symlink, so a link fails S_ISDIR even when it leads to a folder.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    error = dir + ": not a folder of this user's own";
    return false;
  }
  if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) {
    error = dir + ": " + g_strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool askRunningInstance(const std::string& dir, std::chrono::milliseconds wait) {
  sockaddr_un address;
  std::string path;
  if (!socketAddress(dir, address, path)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool shown = false;
  // a full queue gives EAGAIN: as good as no answer
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && sameUser(fd)) {
    const gint64 end = g_get_monotonic_time() + gint64(wait.count()) * 1000;
    std::string reply;
    for (;;) {
      // Worked out anew each round from the monotonic clock, so a reply arriving in pieces cannot
      // stretch the total wait.
      const gint64 left = (end - g_get_monotonic_time()) / 1000;
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, int(left)) != 1) break;
      char buffer[16];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      reply.append(buffer, std::size_t(n));
      if (reply.size() >= std::strlen(kShown)) break;
    }
    shown = reply == kShown;
  }
  close(fd);
  return shown;
}

bool InstanceListener::listen(const std::string& dir, std::function<void()> onRaise, std::string& error) {
  sockaddr_un address;
  if (!socketAddress(dir, address, path_)) {
    error = path_ + ": the name is too long for a socket";
    return false;
  }
  if (!privateFolder(dir, error)) return false;
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Whoever holds the content origin is the running terminal: a socket found
  // here is a dead one's.
  unlink(path_.c_str());
  struct stat st{};
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
      lstat(path_.c_str(), &st) != 0) {
    error = path_ + ": " + g_strerror(errno);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }
  // Kept so the destructor can tell this socket from one a later terminal bound at the same path.
  inode_ = st.st_ino;
  onRaise_ = std::move(onRaise);
  source_ = g_unix_fd_add(fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&InstanceListener::onReady), this);
  return true;
}

int InstanceListener::onReady(int fd, unsigned, void* data) {
  auto* self = static_cast<InstanceListener*>(data);
  // The listening socket does not block, so accept4 fails once the queue is empty and ends the
  // loop. A client of another user is closed without a reply, which askRunningInstance reports as
  // false.
  for (int client; (client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
    if (sameUser(client)) {
      self->onRaise_();
      // a short fixed reply into an empty socket buffer: never waits
      (void)!send(client, kShown, std::strlen(kShown), MSG_NOSIGNAL);
    }
    close(client);
  }
  return G_SOURCE_CONTINUE;
}

InstanceListener::~InstanceListener() {
  // The source goes before the descriptor is closed, so GLib never polls a closed one.
  if (source_) g_source_remove(source_);
  if (fd_ < 0) return;
  close(fd_);
  // only our own socket: a later terminal may have replaced it already
  struct stat st{};
  if (lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) unlink(path_.c_str());
}

}  // namespace orvelin::app
