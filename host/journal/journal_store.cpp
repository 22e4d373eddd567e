#include "journal_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

namespace orvelin::journal {
namespace {

constexpr unsigned kDirMode = 0700;
constexpr unsigned kFileMode = 0600;
constexpr std::string_view kTempMark = ".json.tmp-";

class PosixFileSystem final : public FileSystem {
 public:
  int makeDir(const std::string& path, unsigned mode, bool& created) override {
    created = ::mkdir(path.c_str(), mode) == 0;
    if (!created) {
      if (errno != EEXIST) return errno;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) return errno;
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    // Explicitly: the umask must not decide who may read the journal.
    return ::chmod(path.c_str(), mode) == 0 ? 0 : errno;
  }

  int create(const std::string& path, unsigned mode, int& handle) override {
    handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (handle < 0) return errno;
    if (::fchmod(handle, mode) != 0) {
      int e = errno;
      ::close(handle);
      ::unlink(path.c_str());
      return e;
    }
    return 0;
  }

  int write(int handle, std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(handle, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
  }

  int syncFile(int handle) override { return ::fsync(handle) == 0 ? 0 : errno; }

  void close(int handle) override { ::close(handle); }

  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int syncDir(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int e = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return e;
  }

  int remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  int read(const std::string& path, std::string& out) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    struct stat st {};
    int e = ::fstat(fd, &st) != 0 ? errno : 0;
    // Nothing the store wrote is larger; do not read a stray huge file into memory.
    if (!e && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > kMaxValueBytes) e = EFBIG;
    out.clear();
    char buf[65536];
    while (!e) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) e = errno;
      else if (n == 0) break;
      else out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return e;
  }

  int list(const std::string& dir, std::vector<std::string>& names) override {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return errno;
    names.clear();
    while (auto* entry = ::readdir(d)) {
      std::string_view n = entry->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    return 0;
  }

  bool exists(const std::string& path) override {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
};

std::string ioFailure(const std::string& name, const char* verb, int err) {
  return "journal entry " + name + " could not be " + verb + ": " + std::generic_category().message(err);
}

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes the temp file whatever happens between its creation and the rename.
struct OpenFile {
  FileSystem& fs;
  int handle = -1;
  ~OpenFile() {
    if (handle >= 0) fs.close(handle);
  }
  void close() {
    fs.close(handle);
    handle = -1;
  }
};

}  // namespace

FileSystem& posixFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

const std::vector<std::string>& entryNames() {
  static const std::vector<std::string> names = {"sale", "held", "settle", "wallet", "orphans", "signout"};
  return names;
}

std::string encodeName(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

JournalStore::JournalStore(std::string root, FileSystem& fs, Clock clock)
    : root_(std::move(root)), fs_(fs), clock_(clock ? std::move(clock) : [] { return std::time(nullptr); }) {}

std::optional<std::string> JournalStore::folderOf(const EntryKey& key, std::string& error) const {
  const auto& names = entryNames();
  if (std::find(names.begin(), names.end(), key.name) == names.end()) {
    error = "journal entry " + key.name + " is not known";
    return std::nullopt;
  }
  std::string folder = root_;
  for (auto [what, text] : {std::pair{"server", &key.server}, std::pair{"user", &key.user}}) {
    if (text->empty()) {
      error = std::string("journal ") + what + " must not be empty";
      return std::nullopt;
    }
    auto encoded = encodeName(*text);
    if (encoded.size() > kMaxEncodedScope) {
      error = std::string("journal ") + what + " is too long";
      return std::nullopt;
    }
    folder += "/" + encoded;
  }
  return folder;
}

int JournalStore::makeFolders(const std::string& folder) {
  // The folders above the journal's root are the user's: created when
  // missing, never changed. Each new folder is flushed into its parent.
  std::vector<std::string> dirs;
  for (auto p = parentOf(root_); p != "/" && p != "." && !fs_.exists(p); p = parentOf(p)) dirs.push_back(p);
  std::reverse(dirs.begin(), dirs.end());
  dirs.insert(dirs.end(), {root_, parentOf(folder), folder});
  for (const auto& dir : dirs) {
    bool created = false;
    if (int e = fs_.makeDir(dir, kDirMode, created)) return e;
    if (created)
      if (int e = fs_.syncDir(parentOf(dir))) return e;
  }
  return 0;
}

void JournalStore::dropStaleTemps(const std::string& folder) {
  // Left by a write that never reached its rename; never a value.
  if (cleaned_.count(folder)) return;
  std::vector<std::string> names;
  int e = fs_.list(folder, names);
  if (e && e != ENOENT) return;
  for (const auto& n : names)
    if (n.find(kTempMark) != std::string::npos) fs_.remove(folder + "/" + n);
  cleaned_.insert(folder);
}

std::string JournalStore::asideName(const std::string& folder, const std::string& name) {
  std::time_t now = clock_();
  std::tm local {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = folder + "/" + name + ".json.corrupt-" + stamp;
  std::string path = base;
  for (int n = 2; fs_.exists(path); ++n) path = base + "-" + std::to_string(n);
  return path;
}

bool JournalStore::write(const EntryKey& key, std::string_view value, std::string& error) {
  auto folder = folderOf(key, error);
  if (!folder) return false;
  if (value.size() > kMaxValueBytes) {
    error = "journal entry " + key.name + " is larger than 4 MiB";
    return false;
  }
  if (!nlohmann::json::accept(value)) {
    error = "journal entry " + key.name + " is not JSON text";
    return false;
  }
  auto failed = [&](int e) {
    error = ioFailure(key.name, "written", e);
    return false;
  };
  if (int e = makeFolders(*folder)) return failed(e);
  dropStaleTemps(*folder);

  // A new file each time: a crash before the rename leaves the old entry whole.
  const std::string target = *folder + "/" + key.name + ".json";
  const std::string temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter_);
  OpenFile file{fs_};
  if (int e = fs_.create(temp, kFileMode, file.handle)) {
    file.handle = -1;
    return failed(e);
  }
  int e = fs_.write(file.handle, value);
  if (!e) e = fs_.syncFile(file.handle);
  file.close();
  if (!e) e = fs_.rename(temp, target);
  if (e) {
    fs_.remove(temp);
    return failed(e);
  }
  // The rename itself is durable only once the folder is flushed.
  if (int e2 = fs_.syncDir(*folder)) return failed(e2);
  return true;
}

bool JournalStore::read(const EntryKey& key, ReadResult& out, std::string& error) {
  out = {};
  auto folder = folderOf(key, error);
  if (!folder) return false;
  dropStaleTemps(*folder);
  const std::string target = *folder + "/" + key.name + ".json";
  std::string text;
  int e = fs_.read(target, text);
  if (e == ENOENT) return true;
  if (!e && nlohmann::json::accept(text)) {
    out.value = std::move(text);
    return true;
  }
  // Torn, foreign or unreadable: kept aside for a look, never read again.
  if (int moved = fs_.rename(target, asideName(*folder, key.name))) {
    error = ioFailure(key.name, "read", moved);
    return false;
  }
  fs_.syncDir(*folder);
  out.corrupt = true;
  return true;
}

bool JournalStore::remove(const EntryKey& key, std::string& error) {
  auto folder = folderOf(key, error);
  if (!folder) return false;
  dropStaleTemps(*folder);
  int e = fs_.remove(*folder + "/" + key.name + ".json");
  if (e == ENOENT) return true;
  if (!e) e = fs_.syncDir(*folder);
  if (e) {
    error = ioFailure(key.name, "written", e);
    return false;
  }
  return true;
}

}  // namespace orvelin::journal
