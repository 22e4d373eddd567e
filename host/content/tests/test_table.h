#pragma once
// A small asset table built in a test, owning its data.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "asset_table.h"
#include "bundle.h"

namespace orvelin::content::testing {

class TestTable {
 public:
  // An entry whose body is the Brotli stream of `raw`.
  TestTable& add(std::string key, std::string_view raw) {
    return addBody(std::move(key), assets::compressBody(key, raw), raw.size());
  }
  // An entry with the given stored body and recorded size (possibly damaged).
  TestTable& addBody(std::string key, std::string_view body, std::size_t rawSize) {
    pending_.push_back({store(std::move(key)), blob_.size(), body.size(), rawSize});
    blob_ += body;
    return *this;
  }
  TestTable& globalHash(std::string hash) {
    globals_.push_back(store(std::move(hash)));
    return *this;
  }
  TestTable& pageHashes(std::string page, std::vector<std::string> hashes) {
    auto& list = pageLists_.emplace_back();
    for (std::string& h : hashes) list.push_back(store(std::move(h)));
    pages_.push_back({store(std::move(page)), {}});
    return *this;
  }
  const AssetTable& table() {
    for (std::size_t i = 0; i < pages_.size(); ++i) pages_[i].hashes = pageLists_[i];
    table_ = std::make_unique<AssetTable>(AssetTableData{
        std::span(reinterpret_cast<const unsigned char*>(blob_.data()), blob_.size()), pending_, globals_, pages_});
    return *table_;
  }

 private:
  std::string_view store(std::string s) { return strings_.emplace_back(std::move(s)); }

  std::deque<std::string> strings_;
  std::string blob_;
  std::vector<AssetEntry> pending_;
  std::vector<std::string_view> globals_;
  std::deque<std::vector<std::string_view>> pageLists_;
  std::vector<PageScriptHashes> pages_;
  std::unique_ptr<AssetTable> table_;
};

}  // namespace orvelin::content::testing
