/*
 * Models a disk as a vector of nodes in which folder entries map names to node indexes, and keeps
 * each node's live content beside the content last flushed. Ordinary calls change the live side;
 * syncFile and syncDir copy it to the flushed side, and afterPowerCut builds a tree from the
 * flushed side alone. Calls that belong to a Step pass through armed(), where a test can have them
 * throw Crash or return an errno value. Results are 0 or an errno value, and paths are resolved
 * from node 0, the root.
 */
#include "memory_file_system.h"

#include <cerrno>

namespace orvelin::journal {

MemoryFileSystem::MemoryFileSystem() { clear(); }

// The root must be put back at once, since every lookup starts at index 0. nextHandle_ keeps
// counting, so a handle from before the call gets EBADF instead of reaching a new file.
void MemoryFileSystem::clear() {
  nodes_.assign(1, Node{true, 0755, {}, {}, {}, {}});
  open_.clear();
  crashStep_.reset();
  failing_.clear();
}

void MemoryFileSystem::crashAt(Step step, bool torn) {
  crashStep_ = step;
  torn_ = torn;
}

void MemoryFileSystem::failAt(Step step, int err) {
  if (err) failing_[step] = err;
  else failing_.erase(step);
}

int MemoryFileSystem::armed(Step step) {
  // A crash wins over a failure armed for the same step. It is disarmed before the throw, so a
  // fresh store can carry on with the same disk afterwards.
  if (crashStep_ == step) {
    crashStep_.reset();
    throw Crash{};
  }
  auto it = failing_.find(step);
  return it == failing_.end() ? 0 : it->second;
}

MemoryFileSystem MemoryFileSystem::afterPowerCut() const {
  MemoryFileSystem cut;
  cut.nodes_ = nodes_;
  // A file survives only if both halves were flushed: after create, write and syncFile without
  // syncDir, its node still has the bytes but no entry leads to it. Open handles and armed steps
  // are not carried over.
  for (auto& n : cut.nodes_) {
    n.data = n.flushedData;
    n.entries = n.flushedEntries;
  }
  return cut;
}

int MemoryFileSystem::find(const std::string& path, int& node) const {
  if (path.empty() || path[0] != '/') return ENOENT;
  node = 0;
  std::size_t pos = 1;
  while (pos < path.size()) {
    auto end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    // Empty parts are skipped, so "/a//b/" resolves like "/a/b". The names "." and ".." get no
    // special treatment.
    if (part.empty()) continue;
    const Node& n = nodes_[static_cast<std::size_t>(node)];
    if (!n.dir) return ENOTDIR;
    auto it = n.entries.find(part);
    if (it == n.entries.end()) return ENOENT;
    node = it->second;
  }
  return 0;
}

// Splits "/a/b" into the node of "/a" and the leaf "b"; for "/a" the parent is the root. "a", "/"
// and "/a/" give EINVAL. Whether the leaf exists is left to the caller.
int MemoryFileSystem::findParent(const std::string& path, int& parent, std::string& leaf) const {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return EINVAL;
  leaf = path.substr(slash + 1);
  if (int e = find(slash == 0 ? "/" : path.substr(0, slash), parent)) return e;
  return nodes_[static_cast<std::size_t>(parent)].dir ? 0 : ENOTDIR;
}

int MemoryFileSystem::newNode(bool dir, unsigned mode) {
  // Growing the vector may move the nodes, so callers index nodes_ again afterwards instead of
  // holding a reference. Nodes are not erased one by one, which keeps the indexes in entries and
  // open_ valid.
  nodes_.push_back(Node{dir, mode, {}, {}, {}, {}});
  return static_cast<int>(nodes_.size() - 1);
}

int MemoryFileSystem::makeDir(const std::string& path, unsigned mode, bool& created) {
  created = false;
  if (int e = armed(Step::MakeDir)) return e;
  int node = 0;
  if (find(path, node) == 0) {
    if (!nodes_[static_cast<std::size_t>(node)].dir) return ENOTDIR;
    nodes_[static_cast<std::size_t>(node)].mode = mode;
    return 0;
  }
  int parent = 0;
  std::string leaf;
  if (int e = findParent(path, parent, leaf)) return e;
  int made = newNode(true, mode);
  nodes_[static_cast<std::size_t>(parent)].entries[leaf] = made;
  created = true;
  return 0;
}

int MemoryFileSystem::create(const std::string& path, unsigned mode, int& handle) {
  if (int e = armed(Step::Create)) return e;
  int parent = 0;
  std::string leaf;
  if (int e = findParent(path, parent, leaf)) return e;
  if (nodes_[static_cast<std::size_t>(parent)].entries.count(leaf)) return EEXIST;
  int made = newNode(false, mode);
  nodes_[static_cast<std::size_t>(parent)].entries[leaf] = made;
  handle = nextHandle_++;
  open_[handle] = made;
  return 0;
}

int MemoryFileSystem::write(int handle, std::string_view data) {
  auto it = open_.find(handle);
  if (it == open_.end()) return EBADF;
  auto& file = nodes_[static_cast<std::size_t>(it->second)].data;
  // Must run before armed(), which throws and disarms. Half is rounded down: of 5 bytes, 2 are
  // kept.
  if (crashStep_ == Step::Write && torn_) file.append(data.substr(0, data.size() / 2));
  if (int e = armed(Step::Write)) return e;
  file.append(data);
  return 0;
}

int MemoryFileSystem::syncFile(int handle) {
  if (int e = armed(Step::SyncFile)) return e;
  auto it = open_.find(handle);
  if (it == open_.end()) return EBADF;
  auto& n = nodes_[static_cast<std::size_t>(it->second)];
  n.flushedData = n.data;
  return 0;
}

void MemoryFileSystem::close(int handle) { open_.erase(handle); }

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  if (int e = armed(Step::Rename)) return e;
  int fromParent = 0, toParent = 0;
  std::string fromLeaf, toLeaf;
  if (int e = findParent(from, fromParent, fromLeaf)) return e;
  if (int e = findParent(to, toParent, toLeaf)) return e;
  auto& fromEntries = nodes_[static_cast<std::size_t>(fromParent)].entries;
  auto it = fromEntries.find(fromLeaf);
  if (it == fromEntries.end()) return ENOENT;
  int node = it->second;
  // Taking the old name out before setting the new one makes a rename onto itself harmless. An
  // entry already at the target is replaced, and until syncDir a power cut brings back the former
  // names.
  fromEntries.erase(it);
  nodes_[static_cast<std::size_t>(toParent)].entries[toLeaf] = node;
  return 0;
}

int MemoryFileSystem::syncDir(const std::string& path) {
  if (int e = armed(Step::SyncDir)) return e;
  int node = 0;
  if (int e = find(path, node)) return e;
  auto& n = nodes_[static_cast<std::size_t>(node)];
  if (!n.dir) return ENOTDIR;
  n.flushedEntries = n.entries;
  return 0;
}

int MemoryFileSystem::remove(const std::string& path) {
  if (int e = armed(Step::Remove)) return e;
  int parent = 0, node = 0;
  std::string leaf;
  if (int e = findParent(path, parent, leaf)) return e;
  if (int e = find(path, node)) return e;
  if (nodes_[static_cast<std::size_t>(node)].dir) return EISDIR;
  // Only the name goes; the node stays, and the folder's flushedEntries still lead to it until
  // syncDir.
  nodes_[static_cast<std::size_t>(parent)].entries.erase(leaf);
  return 0;
}

int MemoryFileSystem::read(const std::string& path, std::string& out) {
  if (int e = armed(Step::Read)) return e;
  int node = 0;
  if (int e = find(path, node)) return e;
  const auto& n = nodes_[static_cast<std::size_t>(node)];
  if (n.dir) return EISDIR;
  out = n.data;
  return 0;
}

int MemoryFileSystem::list(const std::string& dir, std::vector<std::string>& names) {
  if (int e = armed(Step::List)) return e;
  int node = 0;
  if (int e = find(dir, node)) return e;
  const auto& n = nodes_[static_cast<std::size_t>(node)];
  if (!n.dir) return ENOTDIR;
  names.clear();
  for (const auto& [name, _] : n.entries) names.push_back(name);
  return 0;
}

bool MemoryFileSystem::exists(const std::string& path) {
  int node = 0;
  return find(path, node) == 0;
}

int MemoryFileSystem::status(const std::string& path, Status& out) {
  out = {};
  int node = 0;
  if (find(path, node) == 0) out.kind = nodes_[static_cast<std::size_t>(node)].dir ? Kind::Folder : Kind::File;
  return 0;
}

std::optional<std::string> MemoryFileSystem::contents(const std::string& path) const {
  int node = 0;
  if (find(path, node) || nodes_[static_cast<std::size_t>(node)].dir) return std::nullopt;
  return nodes_[static_cast<std::size_t>(node)].data;
}

std::optional<unsigned> MemoryFileSystem::modeOf(const std::string& path) const {
  int node = 0;
  if (find(path, node)) return std::nullopt;
  return nodes_[static_cast<std::size_t>(node)].mode;
}

void MemoryFileSystem::collect(int node, const std::string& path, std::vector<std::string>& out) const {
  for (const auto& [name, child] : nodes_[static_cast<std::size_t>(node)].entries) {
    out.push_back(path + "/" + name);
    if (nodes_[static_cast<std::size_t>(child)].dir) collect(child, path + "/" + name, out);
  }
}

std::vector<std::string> MemoryFileSystem::paths() const {
  std::vector<std::string> out;
  // The root is passed as an empty path so that its children come out as "/a" and not "//a".
  collect(0, "", out);
  return out;
}

}  // namespace orvelin::journal
