/*
 * Picks web processes out of a /proc tree and reads how much private memory one of them uses.
 * Lists from webProcesses() taken before and after a view loads go to appeared(), which names the
 * new pid for privateKb() to measure. Nothing is kept between calls, and a process whose file can
 * no longer be opened gives an empty text, which the parsers turn into no value or -1.
 */
#include "web_processes.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orvelin::shell {
namespace {

constexpr std::string_view kWebProcessName = "WebKitWebProces";  // "WebKitWebProcess", cut by the kernel

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::optional<ProcessStat> parseStat(std::string_view line) {
  // First '(' and last ')', because the name may itself hold both: "7 (a) b) S 3" gives the name
  // "a) b" and the parent 3.
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  // ") S 1234 ...": the state, then the parent
  std::istringstream rest(std::string(line.substr(close + 1)));
  std::string state;
  long parent = 0;
  if (!(rest >> state >> parent) || state.size() != 1) return std::nullopt;
  return ProcessStat{std::string(line.substr(open + 1, close - open - 1)), static_cast<int>(parent)};
}

long parsePrivateKb(std::string_view rollup) {
  long total = 0;
  int found = 0;
  // The newline ties each key to the start of a line. One key is enough for a total; the other
  // then counts as 0.
  for (std::string_view key : {"\nPrivate_Clean:", "\nPrivate_Dirty:"}) {
    const auto at = rollup.find(key);
    if (at == std::string_view::npos) continue;
    // strtol needs terminated text, hence the copy; it skips the blanks and stops at the unit.
    total += std::strtol(std::string(rollup.substr(at + key.size(), 32)).c_str(), nullptr, 10);
    ++found;
  }
  return found ? total : -1;
}

std::vector<int> webProcesses(int parent, const std::string& proc) {
  std::vector<int> found;
  DIR* dir = opendir(proc.c_str());
  if (!dir) return found;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    auto stat = parseStat(readAll(proc + "/" + name + "/stat"));
    if (stat && stat->parent == parent && stat->name == kWebProcessName) found.push_back(std::atoi(name.c_str()));
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

long privateKb(int pid, const std::string& proc) {
  if (pid <= 0) return -1;
  return parsePrivateKb(readAll(proc + "/" + std::to_string(pid) + "/smaps_rollup"));
}

int appeared(const std::vector<int>& before, const std::vector<int>& after) {
  int found = 0;
  for (int pid : after) {
    if (std::find(before.begin(), before.end(), pid) != before.end()) continue;
    // A second new pid leaves the choice open: before {10}, after {10, 12, 15} gives 0.
    if (found) return 0;
    found = pid;
  }
  return found;
}

}  // namespace orvelin::shell
