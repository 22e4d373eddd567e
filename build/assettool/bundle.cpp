#include "bundle.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "html_marker.h"

namespace orvelin::assets {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

BrotliEncoderMode modeFor(std::string_view key) {
  for (std::string_view ext : {".js", ".mjs", ".css", ".html", ".svg", ".json", ".txt"})
    if (key.ends_with(ext)) return BROTLI_MODE_TEXT;
  if (key.ends_with(".woff") || key.ends_with(".woff2") || key.ends_with(".ttf")) return BROTLI_MODE_FONT;
  return BROTLI_MODE_GENERIC;
}

std::string compressWith(std::string_view raw, int quality, BrotliEncoderMode mode) {
  std::string out(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(raw.size()), 64), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, mode, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

// The compression cache: records of [cache key][8-byte size][body]. A cache
// key names the content digest and the encoder settings; a cached body is used
// only when it decompresses to exactly the content.
std::string cacheKey(std::string_view digest, BrotliEncoderMode mode, int quality) {
  return std::string(digest) + static_cast<char>(mode) + static_cast<char>(quality);
}
constexpr std::size_t kCacheKeySize = SHA256_DIGEST_LENGTH + 2;

std::map<std::string, std::string> readCache(const fs::path& file) {
  std::map<std::string, std::string> cache;
  std::error_code ec;
  if (file.empty() || !fs::exists(file, ec)) return cache;
  const std::string data = readFile(file);
  for (std::size_t at = 0; at < data.size();) {
    if (data.size() - at < kCacheKeySize + 8) return {};
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(data[at + kCacheKeySize + i]);
    if (size > data.size() - at - kCacheKeySize - 8) return {};
    cache.emplace(data.substr(at, kCacheKeySize), data.substr(at + kCacheKeySize + 8, size));
    at += kCacheKeySize + 8 + size;
  }
  return cache;
}

std::string cacheRecord(const std::string& key, const std::string& body) {
  std::string record = key;
  for (int i = 0; i < 8; ++i) record.push_back(static_cast<char>(static_cast<std::uint64_t>(body.size()) >> (8 * i)));
  return record + body;
}

bool decompressesTo(std::string_view body, std::string_view raw) {
  std::string out(raw.size(), '\0');
  std::size_t size = out.size();
  uint8_t dummy = 0;
  return BrotliDecoderDecompress(body.size(), reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                                 raw.empty() ? &dummy : reinterpret_cast<std::uint8_t*>(out.data())) ==
             BROTLI_DECODER_RESULT_SUCCESS &&
         size == raw.size() && out == raw;
}

bool isScriptModule(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

// A C++ string literal; octal escapes keep every byte unambiguous.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      const char oct[5] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                           static_cast<char>('0' + (c & 7)), '\0'};
      out += oct;
    }
  }
  return out + "\"";
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

void writeStringArray(std::ostringstream& out, std::string_view name, const std::vector<std::string>& items) {
  if (items.empty()) return;
  out << "constexpr std::string_view " << name << "[] = {\n";
  for (const std::string& item : items) out << "    " << literal(item) << ",\n";
  out << "};\n";
}

std::string spanOf(std::string_view name, bool empty) {
  return empty ? "std::span<const std::string_view>{}" : std::string(name);
}

}  // namespace

std::string sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  unsigned int size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr))
    throw std::runtime_error("SHA-256 failed");
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string compressBody(std::string_view key, std::string_view raw, int quality) {
  return compressWith(raw, quality, modeFor(key));
}

std::string scriptHashSource(std::string_view bytes) { return "'sha256-" + base64(sha256(bytes)) + "'"; }

Bundle buildBundle(const fs::path& dist, const BundleOptions& options) {
  if (!fs::is_directory(dist)) throw std::runtime_error("not a directory: " + dist.string());
  // Sorted walk: keys compared bytewise, independent of the file system's order.
  std::map<std::string, fs::path> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    files.emplace("/" + e.path().lexically_relative(dist).generic_string(), e.path());
  }

  Bundle bundle;
  std::vector<std::string> raws;              // distinct raw contents, by body index
  std::vector<std::string> digests;           // their SHA-256 digests
  std::map<std::string, std::size_t> byDigest;  // digest -> body index
  for (const auto& [key, file] : files) {
    std::string raw = readFile(file);
    if (key.ends_with(".html")) {
      MarkedPage page = markPage(raw);
      PageHashes hashes{key, {}};
      for (const std::string& text : page.scriptTexts) hashes.hashes.push_back(scriptHashSource(text));
      bundle.pages.push_back(std::move(hashes));
      raw = std::move(page.html);
    }
    if (isScriptModule(key)) bundle.globalScriptHashes.push_back(scriptHashSource(raw));
    std::string digest = sha256(raw);
    const auto [it, fresh] = byDigest.emplace(digest, raws.size());
    bundle.entries.push_back({key, it->second, raw.size()});
    if (fresh) {
      raws.push_back(std::move(raw));
      digests.push_back(std::move(digest));
    }
  }

  bundle.bodies.resize(raws.size());
  std::vector<BrotliEncoderMode> modes(raws.size(), BROTLI_MODE_GENERIC);
  for (const BundleEntry& e : bundle.entries) modes[e.body] = modeFor(e.key);
  std::vector<std::string> keys;
  std::vector<std::size_t> todo;
  {
    const std::map<std::string, std::string> cache = readCache(options.cacheFile);
    for (std::size_t i = 0; i < raws.size(); ++i) {
      keys.push_back(cacheKey(digests[i], modes[i], options.quality));
      const auto hit = cache.find(keys.back());
      if (hit != cache.end() && decompressesTo(hit->second, raws[i])) {
        bundle.bodies[i] = hit->second;
        ++bundle.reusedBodies;
      } else {
        todo.push_back(i);
      }
    }
  }

  // Compress the other bodies in parallel; each result lands in its own slot.
  unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::min<unsigned>(jobs, static_cast<unsigned>(std::max<std::size_t>(todo.size(), 1)));
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t n; (n = next++) < todo.size() && !failed;) {
      const std::size_t i = todo[n];
      try {
        bundle.bodies[i] = compressWith(raws[i], options.quality, modes[i]);
      } catch (...) {
        if (!failed.exchange(true)) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);

  if (!options.cacheFile.empty()) {
    std::string cache;
    for (std::size_t i = 0; i < raws.size(); ++i) cache += cacheRecord(keys[i], bundle.bodies[i]);
    writeIfChanged(options.cacheFile, cache);
  }
  return bundle;
}

GeneratedFiles generate(const Bundle& bundle, std::string_view symbol, std::string_view accessor) {
  GeneratedFiles files;
  std::vector<std::size_t> offsets;
  for (const std::string& body : bundle.bodies) {
    offsets.push_back(files.blob.size());
    files.blob += body;
  }

  std::ostringstream as;
  as << "/* Generated by orvelin-assettool: the compressed web content.\n"
     << "   " << symbol << ".bin: " << files.blob.size() << " bytes, sha256 " << hex(sha256(files.blob)) << " */\n"
     << "\t.section .rodata." << symbol << ",\"a\",@progbits\n"
     << "\t.balign 16\n"
     << "\t.globl " << symbol << "\n"
     << "\t.hidden " << symbol << "\n"
     << "\t.type " << symbol << ", @object\n"
     << symbol << ":\n"
     << "\t.incbin \"" << symbol << ".bin\"\n"
     << "\t.byte 0\n"
     << "\t.size " << symbol << ", . - " << symbol << "\n"
     << "\t.section .note.GNU-stack,\"\",@progbits\n";
  files.assembly = as.str();

  std::ostringstream cpp;
  cpp << "// Generated by orvelin-assettool from the built web content. Do not edit.\n"
      << "#include \"asset_table.h\"\n\n"
      << "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char " << symbol << "[];\n\n"
      << "namespace orvelin::content {\n\nnamespace {\n\n"
      << "constexpr std::size_t kBlobSize = " << files.blob.size() << ";\n\n"
      << "constexpr AssetEntry kEntries[] = {\n";
  for (const BundleEntry& e : bundle.entries)
    cpp << "    {" << literal(e.key) << ", " << offsets[e.body] << ", " << bundle.bodies[e.body].size() << ", "
        << e.rawSize << "},\n";
  cpp << "};\n\n";
  writeStringArray(cpp, "kGlobalScriptHashes", bundle.globalScriptHashes);
  for (std::size_t i = 0; i < bundle.pages.size(); ++i)
    writeStringArray(cpp, "kPage" + std::to_string(i) + "ScriptHashes", bundle.pages[i].hashes);
  if (!bundle.pages.empty()) {
    cpp << "\nconstexpr PageScriptHashes kPages[] = {\n";
    for (std::size_t i = 0; i < bundle.pages.size(); ++i)
      cpp << "    {" << literal(bundle.pages[i].page) << ", "
          << spanOf("kPage" + std::to_string(i) + "ScriptHashes", bundle.pages[i].hashes.empty()) << "},\n";
    cpp << "};\n";
  }
  cpp << "\n}  // namespace\n\n";
  if (accessor == "AssetTable::compiled")
    cpp << "const AssetTable& AssetTable::compiled() {\n";
  else
    cpp << "const AssetTable& " << accessor << "() {\n";
  cpp << "  static const AssetTable table(AssetTableData{\n"
      << "      std::span<const unsigned char>(" << symbol << ", kBlobSize), kEntries,\n"
      << "      " << spanOf("kGlobalScriptHashes", bundle.globalScriptHashes.empty()) << ",\n"
      << "      " << (bundle.pages.empty() ? "std::span<const PageScriptHashes>{}" : "kPages") << "});\n"
      << "  return table;\n}\n\n}  // namespace orvelin::content\n";
  files.table = cpp.str();
  return files;
}

bool writeIfChanged(const fs::path& file, std::string_view content) {
  std::error_code ec;
  if (fs::exists(file, ec) && fs::file_size(file, ec) == content.size()) {
    if (readFile(file) == content) return false;
  }
  const fs::path tmp = file.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, file);
  return true;
}

}  // namespace orvelin::assets
