/*
 * Keeps small JSON texts as files and replaces each as a whole. Every operation first turns its
 * key into a folder path, which refuses unknown names, and then checks the folders from the
 * journal's root down before it touches the entry. A write goes through a temp file, while read,
 * remove and discard share one lookup that creates nothing. Disk access goes through the
 * FileSystem interface, whose error numbers become the texts the caller sees. Entries and foreign
 * objects that cannot be used are renamed aside, not deleted.
 */
#include "journal_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace orvelin::journal {
namespace {

constexpr unsigned kDirMode = 0700;
constexpr unsigned kFileMode = 0600;
constexpr std::string_view kTempMark = ".json.tmp-";
// Not errno values: a folder or an entry of another user is in the way.
constexpr int kForeignFolder = -1;
constexpr int kForeignFile = -2;

class PosixFileSystem final : public FileSystem {
 public:
  // A folder that already exists is no error: it gets the mode again, so one whose rights were
  // widened is narrowed on the next write. The change goes through the open descriptor, so it hits
  // the very folder that open accepted.
  int makeDir(const std::string& path, unsigned mode, bool& created) override {
    created = ::mkdir(path.c_str(), mode) == 0;
    if (!created && errno != EEXIST) return errno;
    // Explicitly: the umask must not decide who may read the journal. Never
    // through a link: its target is not the journal's.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link in the last place may be reported as ELOOP; it becomes ENOTDIR, so the caller gets
    // one answer for anything that is not a folder.
    if (fd < 0) return errno == ELOOP ? ENOTDIR : errno;
    int e = ::fchmod(fd, mode) == 0 ? 0 : errno;
    ::close(fd);
    return e;
  }

  // O_EXCL refuses an existing file instead of reusing it, and fchmod sets the mode whatever the
  // umask took away. When fchmod fails, the file is closed and removed again but handle still
  // holds the old number, so a caller must not close it after an error.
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
      // The system may take only part of the data: if it takes 4 of 10 bytes, the next pass offers
      // the remaining 6. An interrupted call is repeated with the same bytes.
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
    // Non-blocking: a FIFO put in place since the store looked must not hang the journal.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st {};
    // The checks look at the open descriptor, not at the path, so they apply to the same file that
    // is read below. Exactly 4194304 bytes still pass.
    int e = ::fstat(fd, &st) != 0 ? errno : 0;
    if (!e && !S_ISREG(st.st_mode)) e = EINVAL;
    // Nothing the store wrote is larger; do not read a stray huge file into memory.
    if (!e && static_cast<std::size_t>(st.st_size) > kMaxValueBytes) e = EFBIG;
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

  // Uses lstat, so a link whose target is missing counts as existing and asideName does not pick
  // its name.
  bool exists(const std::string& path) override {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  // A missing path is a success with Kind::Missing, not an error. For a link, both the kind and
  // the owner are those of the link itself.
  int status(const std::string& path, Status& out) override {
    struct stat st {};
    out = {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    out.kind = S_ISDIR(st.st_mode) ? Kind::Folder : S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
    out.ours = st.st_uid == ::geteuid();
    return 0;
  }
};

// Errno values are positive, so the two negative marks cannot clash with them; they must be sorted
// out before the system's message is looked up.
std::string ioFailure(const std::string& name, const char* verb, int err) {
  std::string why = err == kForeignFolder ? "its folder belongs to another user"
                    : err == kForeignFile ? "it belongs to another user"
                                          : std::generic_category().message(err);
  return "journal entry " + name + " could not be " + verb + ": " + why;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// an escape of U+D800 to U+DFFF
bool surrogateEscape(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at + 1] != 'u') return false;
  for (std::size_t i = at + 2; i < at + 6; ++i)
    if (!isHex(text[i])) return false;
  char first = text[at + 2], second = text[at + 3];
  return (first == 'd' || first == 'D') && ((second >= '8' && second <= '9') || (second >= 'a' && second <= 'f') ||
                                            (second >= 'A' && second <= 'F'));
}

// Gives 64 lowercase digits for the 32 bytes, the high half of each byte first: 0x3f becomes "3f".
// Throws when OpenSSL fails, which callAsync turns into a failure answer.
std::string hexSha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr))
    throw std::runtime_error("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives ".". The last two are where
// the upward walk in claimFolders ends.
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
    // The handle is reset so that the destructor does not close the same number again, which could
    // belong to another file by then.
    fs.close(handle);
    handle = -1;
  }
};

}  // namespace

FileSystem& posixFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

// These names go into file names without encoding, so a new one must be fit for that as it stands.
const std::vector<std::string>& entryNames() {
  static const std::vector<std::string> names = {"sale", "held", "settle", "wallet", "orphans", "signout"};
  return names;
}

// Works on bytes: "a.b/c" becomes "a%2Eb%2Fc", and a character of two UTF-8 bytes becomes two
// escapes. "%" is itself escaped, as "%25", so two different texts cannot end up with the same
// form.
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

std::string serverFolder(std::string_view server) {
  std::string encoded = encodeName(server);
  if (encoded.size() <= kMaxEncodedScope) return encoded;
  // "~" never stands in an encoded name, so no address takes another's folder.
  std::string hash = "~" + hexSha256(server);
  // "~" and 64 digits take 65 bytes, so keep starts at 255 - 65 = 190. If the byte at index 189 or
  // 188 is "%", the cut moves back to it, and the whole name is then 254 or 253 bytes long.
  std::size_t keep = kMaxEncodedScope - hash.size();
  // Not within a %XX.
  for (std::size_t back = 1; back <= 2 && keep >= back; ++back)
    if (encoded[keep - back] == '%') keep -= back;
  return encoded.substr(0, keep) + hash;
}

bool isJsonText(std::string_view text) {
  // The parser refuses a lone surrogate; checked as another escape in its place.
  std::string checked;
  // The search goes on two characters after each backslash, so the second half of an escaped
  // backslash is not taken for the start of another escape.
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 2)) {
    if (!surrogateEscape(text, at)) continue;
    if (checked.empty()) checked = text;
    // Four digits replace four, so positions found in text stay right in the copy. Both halves of
    // a proper pair are replaced as well, which does no harm, because the copy serves the check
    // alone and the value is stored unchanged.
    checked.replace(at + 2, 4, "0041");
  }
  return nlohmann::json::accept(checked.empty() ? text : std::string_view(checked));
}

// The file system is held by reference and must outlive the store. Without a clock the system time
// is used; it only feeds the names of files moved aside.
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
    // Compares addresses, not contents, so a user whose text equals the server's is still encoded
    // as a user.
    auto encoded = text == &key.server ? serverFolder(*text) : encodeName(*text);
    // Server folders already fit, so this refuses long users: 85 bytes that all need escaping take
    // 255 and pass, 86 take 258 and do not.
    if (encoded.size() > kMaxEncodedScope) {
      error = std::string("journal ") + what + " is too long";
      return std::nullopt;
    }
    folder += "/" + encoded;
  }
  return folder;
}

// A result of 0 does not mean that the folders exist; a caller that creates nothing must look at
// present as well.
int JournalStore::claimFolders(const std::string& folder, bool create, bool& present) {
  present = false;
  // The folders above the journal's root are the user's: created when
  // missing, never changed. Each new folder is flushed into its parent.
  std::vector<std::string> above;
  // Collects from the inside out and is walked backwards below. With root "/a/b/c/d" and only "/a"
  // there, it holds "/a/b/c" and "/a/b", and "/a/b" is made first. The root itself is left to the
  // second loop.
  if (create)
    for (auto p = parentOf(root_); p != "/" && p != "." && !fs_.exists(p); p = parentOf(p)) above.push_back(p);
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    bool created = false;
    if (int e = fs_.makeDir(*it, kDirMode, created)) return e;
    if (created)
      if (int e = fs_.syncDir(parentOf(*it))) return e;
  }
  // The journal's own: another user's folder, or one reached through a link,
  // would hand the cashier's entries to someone else.
  for (const auto& dir : {root_, parentOf(folder), folder}) {
    Status st;
    if (int e = fs_.status(dir, st)) return e;
    if (st.kind != Kind::Missing && !st.ours) return kForeignFolder;
    // Comes after the owner check, so only the user's own things are moved. A link is renamed as
    // such and its target stays untouched; the path then counts as missing.
    if (st.kind == Kind::File || st.kind == Kind::Other) {
      if (int e = moveAside(dir)) return e;
      st.kind = Kind::Missing;
    }
    if (!create) {
      if (st.kind == Kind::Missing) return 0;
      continue;
    }
    bool created = false;
    // Called for folders that exist too, so that their mode is set again.
    if (int e = fs_.makeDir(dir, kDirMode, created)) return e;
    if (created)
      if (int e = fs_.syncDir(parentOf(dir))) return e;
  }
  present = true;
  return 0;
}

bool JournalStore::findEntry(const EntryKey& key, const char* verb, std::string& path, Status& st,
                             std::string& error) {
  path.clear();
  auto folder = folderOf(key, error);
  if (!folder) return false;
  bool present = false;
  int e = claimFolders(*folder, false, present);
  if (!e && present) {
    dropStaleTemps(*folder);
    e = fs_.status(*folder + "/" + key.name + ".json", st);
    if (!e && st.kind != Kind::Missing && !st.ours) e = kForeignFile;
    // Set last, once the owner is accepted, so a path that is not empty stands for an existing
    // entry of this user. Callers take an empty path with a true result as "no entry".
    if (!e && st.kind != Kind::Missing) path = *folder + "/" + key.name + ".json";
  }
  if (e) error = ioFailure(key.name, verb, e);
  return !e;
}

// The new name lies in the same folder, so the rename stays within one file system. Only the
// rename decides the result; discard does both steps itself because it also answers for the flush.
int JournalStore::moveAside(const std::string& path) {
  if (int e = fs_.rename(path, asideName(path))) return e;
  fs_.syncDir(parentOf(path));
  return 0;
}

// Runs once per folder in the life of a store, and before that store creates its own first temp
// file there, so it cannot remove one in use by the same store. A folder that could not be listed
// is not recorded and is tried again on the next call.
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

// A second file set aside within the same second gets a counter:
// "sale.json.corrupt-20300102-030405" is followed by the same name with "-2". Without it, the
// rename would replace the earlier file.
std::string JournalStore::asideName(const std::string& path) {
  std::time_t now = clock_();
  std::tm local {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = path + ".corrupt-" + stamp;
  std::string aside = base;
  for (int n = 2; fs_.exists(aside); ++n) aside = base + "-" + std::to_string(n);
  return aside;
}

// The key, the size and the text are checked before any folder is touched, so a refused call
// leaves the disk as it was.
bool JournalStore::write(const EntryKey& key, std::string_view value, std::string& error) {
  auto folder = folderOf(key, error);
  if (!folder) return false;
  if (value.size() > kMaxValueBytes) {
    error = "journal entry " + key.name + " is larger than 4 MiB";
    return false;
  }
  if (!isJsonText(value)) {
    error = "journal entry " + key.name + " is not JSON text";
    return false;
  }
  auto failed = [&](int e) {
    error = ioFailure(key.name, "written", e);
    return false;
  };
  bool present = false;
  if (int e = claimFolders(*folder, true, present)) return failed(e);
  dropStaleTemps(*folder);

  // A new file each time: a crash before the rename leaves the old entry whole.
  const std::string target = *folder + "/" + key.name + ".json";
  // Process id and counter keep the names of different processes and calls apart, as in
  // "sale.json.tmp-4711-1". The part ".json.tmp-" must go on matching kTempMark, or dropStaleTemps
  // would no longer find leftovers.
  const std::string temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter_);
  OpenFile file{fs_};
  if (int e = fs_.create(temp, kFileMode, file.handle)) {
    // After a failed create there is nothing left to close here, even if a number was stored, so
    // the destructor must be kept from trying.
    file.handle = -1;
    return failed(e);
  }
  int e = fs_.write(file.handle, value);
  // The contents are flushed before the rename. The other way round, a power cut could leave the
  // entry's name on a file whose data never reached the disk. A failure skips the later steps, but
  // the file is closed in any case.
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
  std::string target;
  Status st;
  if (!findEntry(key, "read", target, st, error)) return false;
  if (target.empty()) return true;
  // Only a regular file is opened: a FIFO would hang the journal, a device
  // could answer without end.
  std::string text;
  int e = st.kind == Kind::File ? fs_.read(target, text) : EINVAL;
  // The entry vanished after the lookup, which counts as no entry, just as if it had been missing
  // from the start.
  if (e == ENOENT) return true;
  if (!e && isJsonText(text)) {
    out.value = std::move(text);
    return true;
  }
  // Torn, foreign or unreadable: kept aside for a look, never read again.
  if (int moved = moveAside(target)) {
    error = ioFailure(key.name, "read", moved);
    return false;
  }
  out.corrupt = true;
  return true;
}

// Removing what is not there succeeds, so the call can be repeated. After a removal the folder is
// flushed, since otherwise the entry could be back after a power cut.
bool JournalStore::remove(const EntryKey& key, std::string& error) {
  std::string target;
  Status st;
  if (!findEntry(key, "written", target, st, error)) return false;
  if (target.empty()) return true;
  int e = fs_.remove(target);
  if (e == ENOENT) return true;
  if (!e) e = fs_.syncDir(parentOf(target));
  if (e) error = ioFailure(key.name, "written", e);
  return !e;
}

// Does not look at the contents or the kind of the entry: whatever stands under its name is
// renamed, and the next read finds no entry.
bool JournalStore::discard(const EntryKey& key, std::string& error) {
  std::string target;
  Status st;
  if (!findEntry(key, "written", target, st, error)) return false;
  if (target.empty()) return true;
  // Answered once the rename is on the disk.
  int e = fs_.rename(target, asideName(target));
  if (e == ENOENT) return true;
  if (!e) e = fs_.syncDir(parentOf(target));
  if (e) error = ioFailure(key.name, "written", e);
  return !e;
}

}  // namespace orvelin::journal
