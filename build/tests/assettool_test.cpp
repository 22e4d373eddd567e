/*
 * Checks the asset build at three levels: buildBundle and generate called directly, the tool run
 * as a child process, and a table generated from the fixture tree and linked into the test. The
 * bundle tests address entries by index, so they depend on the sorted order of the seven fixture
 * files. Expected script hashes are constants computed elsewhere, so a mistake in the hashing code
 * cannot confirm itself. Tests that write files work inside a TempDir.
 */
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "asset_table.h"
#include "bundle.h"

namespace orvelin::content {
const AssetTable& fixtureAssetTable();  // generated from the fixture tree
}

namespace fs = std::filesystem;
using namespace orvelin::assets;

namespace {

const fs::path kFixture = ORVELIN_FIXTURE_DIST;
// Digests computed outside this code base (openssl dgst -sha256 -binary | base64).
constexpr const char* kEmptyHash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
constexpr const char* kSemicolonHash = "'sha256-QbgF6nrAFOI1VumLs3RwKgg0Qmj5JImgLwiAhJOUoeQ='";
constexpr const char* kIndexJsHash = "'sha256-tc718rVTJE2lbBwM1o0xuMwsfV6QYuSEpTBW07sc5bE='";

// Binary mode keeps CR LF and zero bytes as they are. A file that cannot be opened gives an empty
// string rather than a failure, so callers comparing two files must also check that the content is
// not empty.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The size goes in as the room available and comes back as the bytes written. A body that expands
// beyond rawSize fails the decoder check; a shorter one is trimmed, so the caller's size
// comparison notices it.
std::string decompress(std::string_view compressed, std::size_t rawSize) {
  std::string out(rawSize, '\0');
  std::size_t size = out.size();
  EXPECT_EQ(BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()),
                                    &size, reinterpret_cast<std::uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(size);
  return out;
}

// mkdtemp overwrites the X characters in place, hence the writable string. The destructor also
// runs when an ASSERT leaves the test early, so failed tests clean up too.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvelin-assets-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// The log lies beside the output directory, not in it, because the tool may stop before creating
// that directory; only the parent has to exist. The paths are single-quoted since the command goes
// through the shell. Returns the exit status, or -1 if the shell did not exit normally.
int runTool(const fs::path& dist, const fs::path& out, std::string* output = nullptr) {
  const fs::path log = out.parent_path() / (out.filename().string() + ".log");
  const std::string command = std::string(ORVELIN_ASSETTOOL) + " --dist '" + dist.string() + "' --out '" +
                              out.string() + "' > '" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  if (output) *output = readFile(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The base64 cases cover each padding length: one byte over gives "==", two bytes over give "=",
// and a multiple of three gives none.
TEST(ScriptHash, KnownDigests) {
  EXPECT_EQ(scriptHashSource(""), kEmptyHash);
  EXPECT_EQ(scriptHashSource("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foobar"), "Zm9vYmFy");
}

// Other tests rely on this order: index 1 is the start document, and 4 and 5 are the two scripts
// with equal content.
TEST(Bundle, FixtureEntriesInSortedOrder) {
  const Bundle bundle = buildBundle(kFixture);
  std::vector<std::string> keys;
  for (const BundleEntry& e : bundle.entries) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/favicon.ico", "/index.html", "/static/css/index-Cq9Lm0Zt.css",
                                            "/static/img/login/bg.png", "/static/js/empty-D1a2b3c4.js",
                                            "/static/js/empty-E5f6g7h8.js", "/static/js/index-Fx7kQ2aB.js"}));
}

// Seven entries minus one duplicate leave six bodies. Entries 4 and 5 must point to the same one.
TEST(Bundle, IdenticalFilesShareOneBody) {
  const Bundle bundle = buildBundle(kFixture);
  ASSERT_EQ(bundle.entries.size(), 7u);
  EXPECT_EQ(bundle.bodies.size(), 6u);
  EXPECT_EQ(bundle.entries[4].body, bundle.entries[5].body);
  std::set<std::size_t> others;
  // The remaining five entries must have five different bodies, none of them the shared one;
  // otherwise unequal files would have been merged.
  for (std::size_t i : {0, 1, 2, 3, 6}) others.insert(bundle.entries[i].body);
  EXPECT_EQ(others.size(), 5u);
  EXPECT_FALSE(others.count(bundle.entries[4].body));
}

TEST(Bundle, BodiesDecompressToTheFiles) {
  const Bundle bundle = buildBundle(kFixture);
  for (const BundleEntry& e : bundle.entries) {
    const std::string raw = decompress(bundle.bodies[e.body], e.rawSize);
    EXPECT_EQ(raw.size(), e.rawSize) << e.key;
    // The start document is stored with nonce attributes added, so it differs from its file and
    // has a test of its own. Its rawSize is the size after marking, which is why the size check
    // above holds for it too.
    if (e.key != "/index.html") EXPECT_EQ(raw, readFile(kFixture / e.key.substr(1))) << e.key;
  }
}

TEST(Bundle, ScriptHashesMatchIndependentDigests) {
  const Bundle bundle = buildBundle(kFixture);
  // One hash per script file in entry order, with duplicates kept: the two equal scripts at 4 and
  // 5 give the same digest twice, then comes the script at 6.
  EXPECT_EQ(bundle.globalScriptHashes, (std::vector<std::string>{kSemicolonHash, kSemicolonHash, kIndexJsHash}));
  ASSERT_EQ(bundle.pages.size(), 1u);
  EXPECT_EQ(bundle.pages[0].page, "/index.html");
  // The module script element has no text: the digest of the empty string.
  EXPECT_EQ(bundle.pages[0].hashes, std::vector<std::string>{kEmptyHash});
}

TEST(Bundle, StartDocumentIsStoredWithTheStyleToken) {
  const Bundle bundle = buildBundle(kFixture);
  const BundleEntry& index = bundle.entries[1];
  const std::string stored = decompress(bundle.bodies[index.body], index.rawSize);
  std::string expected = readFile(kFixture / "index.html");
  expected.replace(expected.find("<style>"), 7, "<style nonce=\"__STYLE_NONCE__\">");
  EXPECT_EQ(stored, expected);
  // The start document loads no script from an absolute address, so the script token must not
  // appear.
  EXPECT_EQ(stored.find("__SCRIPT_NONCE__"), std::string::npos);
}

// Worker threads finish in varying order. Comparing all three outputs shows that neither the order
// of the bodies nor their places in the blob depend on it.
TEST(Bundle, ThreadCountDoesNotChangeTheResult) {
  const GeneratedFiles one = generate(buildBundle(kFixture, {.quality = 11, .jobs = 1}), "blob", "f");
  const GeneratedFiles many = generate(buildBundle(kFixture, {.quality = 11, .jobs = 4}), "blob", "f");
  EXPECT_EQ(one.blob, many.blob);
  EXPECT_EQ(one.assembly, many.assembly);
  EXPECT_EQ(one.table, many.table);
}

// Builds once without a cache as the reference, then with an empty, a filled, a damaged and an
// unreadable cache. The blob is compared with the reference after the last three: a cache may save
// time but must not change the output.
TEST(Bundle, CacheReusesBodiesOnlyWhenTheyMatch) {
  TempDir tmp;
  BundleOptions options;
  options.cacheFile = tmp.path / "bodies.cache";
  const GeneratedFiles cold = generate(buildBundle(kFixture), "blob", "f");

  const Bundle first = buildBundle(kFixture, options);
  EXPECT_EQ(first.reusedBodies, 0u);
  const Bundle warm = buildBundle(kFixture, options);
  EXPECT_EQ(warm.reusedBodies, warm.bodies.size());
  EXPECT_EQ(generate(warm, "blob", "f").blob, cold.blob);

  // A cached body that no longer decompresses to its content is compressed again.
  std::string cache = readFile(options.cacheFile);
  // The cache holds compressed bodies byte for byte, so one can be found and overwritten there.
  // The filler has the same length, which leaves the rest of the cache readable: exactly one of
  // six bodies is lost and five are reused.
  const std::string a = first.bodies[0], b = first.bodies[1];
  ASSERT_NE(a, b);
  cache.replace(cache.find(a), a.size(), std::string(a.size(), 'x'));
  std::ofstream(options.cacheFile, std::ios::binary | std::ios::trunc) << cache;
  const Bundle damaged = buildBundle(kFixture, options);
  EXPECT_EQ(damaged.reusedBodies, damaged.bodies.size() - 1);
  EXPECT_EQ(generate(damaged, "blob", "f").blob, cold.blob);

  // A cache that does not even parse is ignored.
  std::ofstream(options.cacheFile, std::ios::binary | std::ios::trunc) << "garbage";
  const Bundle unreadable = buildBundle(kFixture, options);
  EXPECT_EQ(unreadable.reusedBodies, 0u);
  EXPECT_EQ(generate(unreadable, "blob", "f").blob, cold.blob);
}

// Two separate output directories, so the second run finds no cache from the first and has to
// compress everything itself.
TEST(AssetTool, SameInputGivesIdenticalBytes) {
  TempDir tmp;
  ASSERT_EQ(runTool(kFixture, tmp.path / "a"), 0);
  ASSERT_EQ(runTool(kFixture, tmp.path / "b"), 0);
  for (const char* name : {"orvelin_assets_blob.bin", "orvelin_assets_blob.S", "orvelin_assets_blob.cpp"}) {
    const std::string a = readFile(tmp.path / "a" / name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_EQ(a, readFile(tmp.path / "b" / name)) << name;
  }
}

TEST(AssetTool, UnchangedOutputsAreNotRewritten) {
  TempDir tmp;
  ASSERT_EQ(runTool(kFixture, tmp.path / "a"), 0);
  const fs::path table = tmp.path / "a" / "orvelin_assets_blob.cpp";
  // An hour back is far more than the resolution of file times, so any rewrite would show as a
  // changed time.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(table, old);
  std::string output;
  ASSERT_EQ(runTool(kFixture, tmp.path / "a", &output), 0);
  EXPECT_EQ(fs::last_write_time(table), old);
  EXPECT_NE(output.find("0 files updated"), std::string::npos) << output;
  // The cache from the first run lies in the same output directory and supplies all six distinct
  // bodies.
  EXPECT_NE(output.find("6 reused from the last run"), std::string::npos) << output;
}

TEST(AssetTool, RefusesAContentTreeWithoutStartDocument) {
  TempDir tmp;
  fs::create_directories(tmp.path / "dist");
  std::string output;
  EXPECT_NE(runTool(tmp.path / "dist", tmp.path / "out", &output), 0);
  EXPECT_NE(output.find("build the web content first: make web"), std::string::npos) << output;
}

// Compares the table compiled in at build time with a bundle made now from the same tree, so both
// must agree on keys, contents and sizes.
TEST(GeneratedTable, ServesTheFixtureFiles) {
  const auto& table = orvelin::content::fixtureAssetTable();
  const Bundle bundle = buildBundle(kFixture);
  ASSERT_EQ(table.entries().size(), bundle.entries.size());
  for (const BundleEntry& e : bundle.entries) {
    const auto body = table.get(e.key);
    ASSERT_TRUE(body) << e.key;
    EXPECT_EQ(*body, decompress(bundle.bodies[e.body], e.rawSize)) << e.key;
  }
  std::size_t blob = 0;
  for (const std::string& body : bundle.bodies) blob += body.size();
  // The shared body counts once here, as it does in the blob.
  EXPECT_EQ(table.compressedSize(), blob);
  const auto hashes = table.scriptHashes("/index.html");
  // A page's list starts with the hashes of the script files, which apply to every page, followed
  // by those of its own script elements.
  EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()),
            (std::vector<std::string>{kSemicolonHash, kSemicolonHash, kIndexJsHash, kEmptyHash}));
}
