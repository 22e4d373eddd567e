#pragma once
// The engine's web processes among this program's children, read from /proc:
// WebKitGTK 4.1 tells no process id, so a view's process is the child that
// appeared when the view first loaded.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelin::shell {

struct ProcessStat {
  std::string name;  // the kernel's, cut at 15 characters
  int parent = 0;
};

// One /proc/<pid>/stat line; its name may hold spaces and parentheses.
std::optional<ProcessStat> parseStat(std::string_view line);
// Private_Clean + Private_Dirty of a /proc/<pid>/smaps_rollup text, in kB; -1 without them.
long parsePrivateKb(std::string_view rollup);

// The web processes whose parent is `parent`, by pid (ascending).
std::vector<int> webProcesses(int parent, const std::string& proc = "/proc");
// -1 when the process is gone (or was never there).
long privateKb(int pid, const std::string& proc = "/proc");

// The one pid of `after` that is not in `before`; 0 when none or several.
int appeared(const std::vector<int>& before, const std::vector<int>& after);

}  // namespace orvelin::shell
