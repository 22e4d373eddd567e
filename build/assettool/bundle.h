#pragma once
// The asset bundle built from the web content directory: compressed bodies
// (identical files share one), the table entries and the script hash lists,
// and the generated files that compile it into the host.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelin::assets {

// "'sha256-<Base64 of the SHA-256 digest>'", a content security policy source.
std::string scriptHashSource(std::string_view bytes);
std::string base64(std::string_view bytes);
std::string sha256(std::string_view bytes);  // raw 32-byte digest

// The Brotli stream of one file (the key picks the encoder's mode).
std::string compressBody(std::string_view key, std::string_view raw, int quality = 11);

struct BundleEntry {
  std::string key;       // "/" + path relative to the content root
  std::size_t body = 0;  // index into Bundle::bodies
  std::size_t rawSize = 0;
};

struct PageHashes {
  std::string page;
  std::vector<std::string> hashes;
};

struct Bundle {
  std::vector<BundleEntry> entries;         // sorted by key
  std::vector<std::string> bodies;          // Brotli compressed, distinct contents
  std::vector<std::string> globalScriptHashes;  // one per script module, in key order
  std::vector<PageHashes> pages;            // one per HTML page, in key order
  std::size_t reusedBodies = 0;             // taken from the cache instead of compressed
};

struct BundleOptions {
  int quality = 11;
  unsigned jobs = 0;  // compression threads; 0: one per processor
  // Compressed bodies of the previous run, by content digest: unchanged files
  // are not compressed again. Empty path: no cache.
  std::filesystem::path cacheFile;
};

// Walks `dist` in sorted order. Throws std::runtime_error on I/O failures.
Bundle buildBundle(const std::filesystem::path& dist, const BundleOptions& options = {});

struct GeneratedFiles {
  std::string blob;      // <symbol>.bin: the bodies back to back
  std::string assembly;  // <symbol>.S: places the blob in the program
  std::string table;     // <symbol>.cpp: entries, hash lists and the accessor
};

// symbol: the assembler name of the blob (also the file stem). accessor:
// "AssetTable::compiled" or the name of a free function in orvelin::content.
GeneratedFiles generate(const Bundle& bundle, std::string_view symbol, std::string_view accessor);

// Writes the file only when its content differs; returns whether it wrote.
bool writeIfChanged(const std::filesystem::path& file, std::string_view content);

}  // namespace orvelin::assets
