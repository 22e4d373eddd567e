#pragma once
// The durable journal: small JSON entries the page keeps across a crash, a
// kill, a power cut or a restart, one folder per back-office server and
// user. No GTK here; the bridge commands around it are in journal_extension.h.
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvelin::journal {

inline constexpr std::size_t kMaxValueBytes = 4 * 1024 * 1024;
// An encoded server or user must fit one file name.
inline constexpr std::size_t kMaxEncodedScope = 255;

// The entries the page may keep; any other name is refused.
const std::vector<std::string>& entryNames();

// A file-name-safe, reversible form of a server address or a user id: every
// byte outside [A-Za-z0-9_-] becomes %XX, so ".", ".." and "/" never stand raw.
std::string encodeName(std::string_view text);

// The folder of a server address: encodeName when that fits a file name (the
// folders kept so far have these names); a longer one keeps a readable start
// and ends in "~" and the SHA-256 of the whole address, never more than 255 bytes.
std::string serverFolder(std::string_view server);

// JSON text as the page's JSON.stringify writes it: like the standard, but a
// lone surrogate in a string may stand as its escape ("\ud800").
bool isJsonText(std::string_view text);

// What lstat says of a path, never following a link.
enum class Kind { Missing, Folder, File, Other };  // Other: a link, FIFO, device or socket
struct Status {
  Kind kind = Kind::Missing;
  bool ours = true;  // owned by this process's user
};

// The file-system steps of the store, each returning 0 or an errno value.
// Injected so that tests can stop (or fail) the store between any two steps.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates the folder when it is missing (created says so) and sets its mode.
  virtual int makeDir(const std::string& path, unsigned mode, bool& created) = 0;
  // Creates a new file (EEXIST when there is one) with this mode, open for writing.
  virtual int create(const std::string& path, unsigned mode, int& handle) = 0;
  virtual int write(int handle, std::string_view data) = 0;
  virtual int syncFile(int handle) = 0;
  virtual void close(int handle) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int syncDir(const std::string& path) = 0;
  virtual int remove(const std::string& path) = 0;
  virtual int read(const std::string& path, std::string& out) = 0;
  virtual int list(const std::string& dir, std::vector<std::string>& names) = 0;
  virtual bool exists(const std::string& path) = 0;
  virtual int status(const std::string& path, Status& out) = 0;
};

// The real one (POSIX calls).
FileSystem& posixFileSystem();

struct EntryKey {
  std::string server;
  std::string user;
  std::string name;
};

struct ReadResult {
  std::optional<std::string> value;  // the JSON text; none when there is no entry
  bool corrupt = false;              // the entry was unreadable and has been moved aside
};

// <root>/<serverFolder(server)>/<enc(user)>/<name>.json; folders 0700, files 0600,
// each the user's own and never a link.
// Not thread-safe: one thread at a time (the extension's worker).
class JournalStore {
 public:
  using Clock = std::function<std::time_t()>;

  explicit JournalStore(std::string root, FileSystem& fs = posixFileSystem(), Clock clock = nullptr);

  // Each returns false with an error text when refused or failed.
  // A write returns once the value is durable: temp file, flush, rename, folder flush.
  bool write(const EntryKey& key, std::string_view value, std::string& error);
  // An unreadable or non-JSON entry is renamed to <name>.json.corrupt-<YYYYMMDD-HHMMSS>.
  bool read(const EntryKey& key, ReadResult& out, std::string& error);
  bool remove(const EntryKey& key, std::string& error);
  // Moves the entry aside as a read does an unreadable one (the page found
  // it of the wrong shape); a missing entry is fine.
  bool discard(const EntryKey& key, std::string& error);

  const std::string& root() const { return root_; }

 private:
  std::optional<std::string> folderOf(const EntryKey& key, std::string& error) const;
  // Makes sure the journal's own folders down to `folder` are real folders
  // of the user's (what the user has in their place is moved aside, another
  // user's is refused); `create` makes the missing ones, else `present` says
  // whether they are all there.
  int claimFolders(const std::string& folder, bool create, bool& present);
  // The entry's file for the calls that make nothing, with its status: false
  // with the error when refused, an empty path when there is none.
  bool findEntry(const EntryKey& key, const char* verb, std::string& path, Status& st, std::string& error);
  int moveAside(const std::string& path);
  void dropStaleTemps(const std::string& folder);
  std::string asideName(const std::string& path);

  std::string root_;
  FileSystem& fs_;
  Clock clock_;
  std::set<std::string> cleaned_;  // folders whose stale temp files are gone
  unsigned long tempCounter_ = 0;
};

}  // namespace orvelin::journal
