#pragma once
// Test support: a file system in memory that knows what a power cut would
// keep (only flushed file contents and flushed folder entries), and can
// stop ("crash") or fail at any step of the store.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "journal_store.h"

namespace orvelin::journal {

enum class Step { MakeDir, Create, Write, SyncFile, Rename, SyncDir, Remove, Read, List };

// Thrown by an armed step: the process ends there.
struct Crash {};

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();

  // The next call of `step` throws Crash before it acts; a torn Write first
  // keeps half of its bytes.
  void crashAt(Step step, bool torn = false);
  // Every call of `step` fails with `err` and changes nothing, until cleared with 0.
  void failAt(Step step, int err);

  // What the disk holds after a power cut now.
  MemoryFileSystem afterPowerCut() const;
  // Drops everything (the fuzz target starts each input afresh).
  void clear();

  std::optional<std::string> contents(const std::string& path) const;
  std::optional<unsigned> modeOf(const std::string& path) const;
  // Every file and folder, parents first ("/a", "/a/b", ...).
  std::vector<std::string> paths() const;

  int makeDir(const std::string& path, unsigned mode, bool& created) override;
  int create(const std::string& path, unsigned mode, int& handle) override;
  int write(int handle, std::string_view data) override;
  int syncFile(int handle) override;
  void close(int handle) override;
  int rename(const std::string& from, const std::string& to) override;
  int syncDir(const std::string& path) override;
  int remove(const std::string& path) override;
  int read(const std::string& path, std::string& out) override;
  int list(const std::string& dir, std::vector<std::string>& names) override;
  bool exists(const std::string& path) override;
  // Everything here is the user's, and there are no links.
  int status(const std::string& path, Status& out) override;

 private:
  struct Node {
    bool dir = false;
    unsigned mode = 0;
    std::string data, flushedData;
    std::map<std::string, int> entries, flushedEntries;
  };

  // Throws or fails when this step is armed; 0 to go on.
  int armed(Step step);
  int find(const std::string& path, int& node) const;
  int findParent(const std::string& path, int& parent, std::string& leaf) const;
  int newNode(bool dir, unsigned mode);
  void collect(int node, const std::string& path, std::vector<std::string>& out) const;

  std::vector<Node> nodes_;  // 0 is "/"
  std::map<int, int> open_;  // handle -> node
  int nextHandle_ = 3;
  std::optional<Step> crashStep_;
  bool torn_ = false;
  std::map<Step, int> failing_;
};

}  // namespace orvelin::journal
