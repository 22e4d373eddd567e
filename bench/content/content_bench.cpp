// Figures of the content server on the compiled-in table: time of `answer`
// for the start document and for the largest asset, and the table's sizes.
//   orvelin-content-bench [runs]   (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "asset_table.h"
#include "content_server.h"

using namespace orvelin::content;

namespace {

// Times ContentServer::answer on the compiled-in table and prints one line of figures per path,
// after main has printed the table's totals. main scans the entries once for the largest asset and
// the largest script, then hands their keys to measure, which makes one untimed request, times the
// others one by one and sorts the samples. The sort must come before the percentiles: with 200
// runs the median is index 100 and p95 index 190. measure needs at least one run.
void measure(const char* label, const ContentServer& server, const std::string& path, int runs) {
  server.answer({"GET", path});  // warm-up
  std::vector<double> ms;
  ms.reserve(runs);
  std::size_t bytes = 0;
  int status = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const ContentResponse r = server.answer({"GET", path});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    bytes = r.body.size();
    status = r.status;
  }
  std::sort(ms.begin(), ms.end());
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / runs;
  const double p95 = ms[std::min<std::size_t>(ms.size() - 1, static_cast<std::size_t>(0.95 * runs))];
  std::printf("%-15s %-40s status %d, %9zu bytes: mean %8.3f ms, median %8.3f ms, p95 %8.3f ms (%d runs)\n",
              label, path.c_str(), status, bytes, mean, ms[ms.size() / 2], p95, runs);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so the lower bound of 1 keeps measure from
  // dividing by zero or indexing an empty vector.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const AssetTable& table = AssetTable::compiled();
  const ContentServer server(table, "");

  const AssetEntry* largest = nullptr;
  const AssetEntry* largestScript = nullptr;
  for (const AssetEntry& e : table.entries()) {
    if (!largest || e.rawSize > largest->rawSize) largest = &e;
    if (e.key.ends_with(".js") && (!largestScript || e.rawSize > largestScript->rawSize)) largestScript = &e;
  }
  std::printf("assets %zu, raw %zu bytes (%.2f MB), compressed blob %zu bytes (%.2f MB), ratio %.3f\n",
              table.entries().size(), table.rawSize(), table.rawSize() / 1e6, table.compressedSize(),
              table.compressedSize() / 1e6, table.rawSize() ? double(table.compressedSize()) / table.rawSize() : 0.0);
  std::printf("global script hashes %zu, start document hashes %zu\n", table.scriptHashes("").size(),
              table.scriptHashes("/index.html").size());

  // Entries with identical content share one offset, so offsets 0, 0 and 512 count as two bodies.
  std::set<std::size_t> bodies;
  for (const AssetEntry& e : table.entries()) bodies.insert(e.offset);
  std::printf("distinct bodies %zu\n", bodies.size());
  measure("start document", server, "/", runs);
  if (largest) measure("largest asset", server, std::string(largest->key), runs);
  // The largest asset may itself be a script; comparing the pointers avoids measuring it twice.
  if (largestScript && largestScript != largest) measure("largest script", server, std::string(largestScript->key), runs);
  return 0;
}
