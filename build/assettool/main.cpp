// orvelin-assettool: compiles the built web content into the host.
//   orvelin-assettool --dist <web content dir> --out <dir> [--symbol <name>]
//                     [--accessor <name>] [--quality <0-11>] [--jobs <n>]
// Writes <out>/<symbol>.bin, <symbol>.S and <symbol>.cpp, each only when its
// content changed, so an unchanged input rebuilds nothing. <out>/<symbol>.cache
// keeps the compressed bodies, so unchanged files are not compressed again.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "bundle.h"

namespace fs = std::filesystem;
using namespace orvelin::assets;

namespace {

// Exits with status 2, which tells a wrong command line apart from a failed build, where main
// returns 1. Because it does not return, callers need no code after it.
[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "orvelin-assettool: %s\nusage: orvelin-assettool --dist <dir> --out <dir> [--symbol <name>] "
               "[--accessor <name>] [--quality <0-11>] [--jobs <n>]\n",
               message);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dist, out;
  std::string symbol = "orvelin_assets_blob";
  std::string accessor = "AssetTable::compiled";
  BundleOptions options;
  // Every option takes a value, so each pass consumes two arguments. The missing value is tested
  // before the name is looked at: a lone "--foo" at the end is reported as missing its value, not
  // as unknown.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) usage(("missing value after " + std::string(arg)).c_str());
    const char* value = argv[++i];
    if (arg == "--dist") dist = value;
    else if (arg == "--out") out = value;
    else if (arg == "--symbol") symbol = value;
    else if (arg == "--accessor") accessor = value;
    else if (arg == "--quality") options.quality = std::atoi(value);
    else if (arg == "--jobs") options.jobs = static_cast<unsigned>(std::atoi(value));
    else usage(("unknown option " + std::string(arg)).c_str());
  }
  if (dist.empty() || out.empty()) usage("--dist and --out are required");
  // Tested before the output directory is created, so a refused run leaves nothing behind.
  if (!fs::exists(dist / "index.html")) {
    std::fprintf(stderr, "orvelin-assettool: %s has no index.html: build the web content first: make web\n",
                 dist.string().c_str());
    return 1;
  }
  try {
    fs::create_directories(out);
    // Named after the symbol, so two symbols built into the same directory keep separate caches.
    options.cacheFile = out / (symbol + ".cache");
    const Bundle bundle = buildBundle(dist, options);
    // All three outputs are complete in memory before the first one is written. If building or
    // generating throws, the files of the previous run stay as they were.
    const GeneratedFiles files = generate(bundle, symbol, accessor);
    int written = 0;
    // The results add up to the "files updated" count, which is 0 when every output already had
    // this content.
    written += writeIfChanged(out / (symbol + ".bin"), files.blob);
    written += writeIfChanged(out / (symbol + ".S"), files.assembly);
    written += writeIfChanged(out / (symbol + ".cpp"), files.table);
    // Counts a file once per entry, even if several entries share one body, while the blob holds
    // shared bodies once. The printed ratio therefore includes the saving from duplicates.
    std::size_t raw = 0;
    for (const BundleEntry& e : bundle.entries) raw += e.rawSize;
    std::printf("orvelin-assettool: %zu assets (%zu distinct bodies, %zu reused from the last run), "
                "%zu script hashes, %zu pages; %zu bytes -> %zu compressed; %d files updated\n",
                bundle.entries.size(), bundle.bodies.size(), bundle.reusedBodies, bundle.globalScriptHashes.size(),
                bundle.pages.size(), raw, files.blob.size(), written);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvelin-assettool: %s\n", e.what());
    return 1;
  }
  return 0;
}
