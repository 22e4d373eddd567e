/*
 * Looks up assets by key in one blob of Brotli-compressed bodies and hands them out either
 * decompressed or as stored bytes with a decompressed head. The constructor builds the indexes
 * over the table data; lookups then check an entry's range against the blob before decoding. An
 * unknown key and a damaged entry both come back as nullopt.
 */
#include "asset_table.h"

#include <brotli/decode.h>

#include <memory>

namespace orvelin::content {

namespace {

// Lets unique_ptr free the decoder on every return path.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// Decodes exactly rawSize bytes from the whole compressed input; anything
// else (corrupt stream, trailing bytes, other length) is a damaged body.
std::optional<std::string> decompress(std::span<const unsigned char> in, std::size_t rawSize) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::string out(rawSize, '\0');
  unsigned char dummy = 0;
  std::size_t availIn = in.size();
  const std::uint8_t* nextIn = in.data();
  std::size_t availOut = out.size();
  // An empty body has no buffer to write to, so the decoder gets the address of a spare byte with
  // zero room.
  std::uint8_t* nextOut = rawSize ? reinterpret_cast<std::uint8_t*>(out.data()) : &dummy;
  BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
  // Success means the stream ended, leftover input means trailing bytes, and leftover room means
  // the body was shorter than rawSize. A longer body stops for lack of output and is not a
  // success.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || availIn != 0 || availOut != 0) return std::nullopt;
  return out;
}

// The first `size` decompressed bytes (all of them when the body is shorter).
std::optional<std::string> decompressHead(std::span<const unsigned char> in, std::size_t rawSize, std::size_t size) {
  if (size >= rawSize) return decompress(in, rawSize);
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::string out(size, '\0');
  std::size_t availIn = in.size();
  const std::uint8_t* nextIn = in.data();
  std::size_t availOut = out.size();
  auto* nextOut = reinterpret_cast<std::uint8_t*>(out.data());
  BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
  // Here size is below rawSize, so a sound stream must fill the buffer and still have more to
  // give. What follows the head is not checked.
  if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || availOut != 0) return std::nullopt;
  return out;
}

}  // namespace

AssetTable::AssetTable(AssetTableData data) : data_(data) {
  byKey_.reserve(data_.entries.size());
  // The index points at the entries themselves, so they must stay in place for the table's
  // lifetime.
  for (const AssetEntry& e : data_.entries) byKey_.emplace(e.key, &e);
  for (const PageScriptHashes& p : data_.pages) pages_.emplace(p.page, p.hashes);
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  auto it = byKey_.find(key);
  if (it == byKey_.end()) return std::nullopt;
  const AssetEntry& e = *it->second;
  // Comparing with the remainder avoids an overflow in offset + size, and the first test keeps the
  // subtraction from wrapping. With a blob of 12 bytes, offset 10 and size 5, 5 exceeds 2 and the
  // entry is rejected.
  if (e.offset > data_.blob.size() || e.size > data_.blob.size() - e.offset) return std::nullopt;
  return decompress(data_.blob.subspan(e.offset, e.size), e.rawSize);
}

std::optional<StoredBody> AssetTable::stored(std::string_view key, std::size_t headSize) const {
  auto it = byKey_.find(key);
  if (it == byKey_.end()) return std::nullopt;
  const AssetEntry& e = *it->second;
  if (e.offset > data_.blob.size() || e.size > data_.blob.size() - e.offset) return std::nullopt;
  const auto bytes = data_.blob.subspan(e.offset, e.size);
  auto head = decompressHead(bytes, e.rawSize, headSize);
  if (!head) return std::nullopt;
  // The bytes stay compressed and are a view into the blob, while the head is a copy of its own.
  return StoredBody{bytes, std::move(*head)};
}

// Global hashes come first, then the page's own; an unlisted page gets just the global ones. The
// views refer to the table's data.
std::vector<std::string_view> AssetTable::scriptHashes(std::string_view pageKey) const {
  std::vector<std::string_view> out(data_.globalScriptHashes.begin(), data_.globalScriptHashes.end());
  if (auto it = pages_.find(pageKey); it != pages_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

std::size_t AssetTable::rawSize() const {
  std::size_t total = 0;
  // Adds up the declared sizes without decompressing anything.
  for (const AssetEntry& e : data_.entries) total += e.rawSize;
  return total;
}

}  // namespace orvelin::content
