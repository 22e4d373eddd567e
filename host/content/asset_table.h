#pragma once
// The compiled-in web content: every file of the built web app, Brotli
// compressed, addressed by its path key ("/index.html", "/static/js/...").
// The table only views its data; the generated table (orvelin_assets) keeps
// it in read-only sections of the program, tests keep it in their own storage.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvelin::content {

struct AssetEntry {
  std::string_view key;  // "/" + path relative to the content root
  std::size_t offset;    // of the compressed body in the blob
  std::size_t size;      // compressed size
  std::size_t rawSize;   // size after decompression
};

struct PageScriptHashes {
  std::string_view page;                     // key of an HTML page
  std::span<const std::string_view> hashes;  // one per script element
};

// A body as the table stores it, with the start of its decompressed form.
struct StoredBody {
  std::span<const unsigned char> bytes;  // Brotli, points into the table's data
  std::string head;                      // the first decompressed bytes
};

struct AssetTableData {
  std::span<const unsigned char> blob;                // all distinct compressed bodies
  std::span<const AssetEntry> entries;                // several entries may share a body
  std::span<const std::string_view> globalScriptHashes;  // one per script module
  std::span<const PageScriptHashes> pages;
};

class AssetTable {
 public:
  explicit AssetTable(AssetTableData data);

  // The decompressed body, or nothing when there is no such key or the body
  // does not decompress to its recorded size. Decompresses on every call.
  std::optional<std::string> get(std::string_view key) const;
  // The body as stored, without decompressing it (only its first `headSize`
  // bytes, for sniffing); nothing when there is no such key or those bytes
  // do not decompress.
  std::optional<StoredBody> stored(std::string_view key, std::size_t headSize) const;
  // Global script hash list followed by the page's own list (empty for keys
  // that are not pages). The views point into the table's data.
  std::vector<std::string_view> scriptHashes(std::string_view pageKey) const;

  std::span<const AssetEntry> entries() const { return data_.entries; }
  std::size_t compressedSize() const { return data_.blob.size(); }
  std::size_t rawSize() const;

  // The table generated from the built web content (library orvelin_assets).
  static const AssetTable& compiled();

 private:
  AssetTableData data_;
  std::unordered_map<std::string_view, const AssetEntry*> byKey_;
  std::unordered_map<std::string_view, std::span<const std::string_view>> pages_;
};

}  // namespace orvelin::content
