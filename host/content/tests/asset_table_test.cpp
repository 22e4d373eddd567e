/*
 * Builds small asset tables, some with damaged or badly placed entries, and checks what lookups
 * return. A body is compressed, appended to one blob and described by an entry with its key,
 * position, stored size and decompressed size. get() must decompress it again and match that
 * recorded size, while stored() hands out the compressed bytes with a decoded start. Whatever
 * cannot be read back exactly is reported as absent, so callers handle damage and an unknown key
 * the same way.
 */
#include <gtest/gtest.h>

#include "test_table.h"

using orvelin::content::testing::TestTable;

TEST(AssetTable, GetDecompressesTheBody) {
  TestTable t;
  t.add("/a.js", "console.log(1)").add("/empty.txt", "");
  const auto& table = t.table();
  EXPECT_EQ(table.get("/a.js"), "console.log(1)");
  EXPECT_EQ(table.get("/empty.txt"), "");
  EXPECT_EQ(table.get("/missing.js"), std::nullopt);
  EXPECT_EQ(table.get("a.js"), std::nullopt);  // keys are exact
  // rawSize() sums the decompressed sizes: 14 characters of script plus 0 for the empty file.
  EXPECT_EQ(table.rawSize(), 14u);
}

TEST(AssetTable, EveryCallReturnsAFreshCopy) {
  TestTable t;
  t.add("/a.css", "p{}");
  const auto& table = t.table();
  auto first = table.get("/a.css");
  ASSERT_TRUE(first);
  // Overwriting the returned string must not reach the table, so the second get() still sees the
  // original text.
  first->assign("changed");
  EXPECT_EQ(table.get("/a.css"), "p{}");
}

TEST(AssetTable, DamagedBodiesAreMissing) {
  const std::string good = orvelin::assets::compressBody("/x.txt", "hello hello hello");
  TestTable t;
  // The text is 17 characters long, so only 17 is a correct size for an intact stream. A cut
  // stream, extra bytes after its end, and a recorded size that is too small or too large must
  // each fail.
  t.addBody("/garbage", "\xff\xff\xff\xff not brotli", 5)
      .addBody("/truncated", good.substr(0, good.size() - 2), 17)
      .addBody("/trailing", good + "junk", 17)
      .addBody("/shorter", good, 10)
      .addBody("/longer", good, 30)
      .addBody("/ok", good, 17);
  const auto& table = t.table();
  for (const char* key : {"/garbage", "/truncated", "/trailing", "/shorter", "/longer"})
    EXPECT_EQ(table.get(key), std::nullopt) << key;
  EXPECT_EQ(table.get("/ok"), "hello hello hello");
}

TEST(AssetTable, StoredGivesTheCompressedBytesAndTheirStart) {
  const std::string good = orvelin::assets::compressBody("/x.txt", "hello hello hello");
  TestTable t;
  t.addBody("/ok", good, 17).addBody("/garbage", "\xff\xff\xff\xff not brotli", 5).addBody("/longer", good, 30);
  const auto& table = t.table();
  const auto ok = table.stored("/ok", 5);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ok->bytes.data()), ok->bytes.size()), good);
  EXPECT_EQ(ok->head, "hello");
  EXPECT_EQ(table.stored("/ok", 100)->head, "hello hello hello");  // shorter than asked: all of it
  // Asking for only two characters still has to decode them, so bytes that are not Brotli are
  // noticed here too.
  EXPECT_EQ(table.stored("/garbage", 2), std::nullopt);
  EXPECT_EQ(table.stored("/longer", 100), std::nullopt);  // whole body asked for: its size is checked
  EXPECT_EQ(table.stored("/missing", 5), std::nullopt);
}

TEST(AssetTable, EntriesOutsideTheBlobAreMissing) {
  const std::string body = orvelin::assets::compressBody("/x", "x");
  // The second entry runs past the end of the blob. In the third, position plus size wraps around
  // to 1, so a bounds check that simply adds the two would accept it.
  orvelin::content::AssetEntry entries[] = {{"/x", 0, body.size(), 1}, {"/beyond", 1, body.size() + 10, 1},
                                            {"/far", static_cast<std::size_t>(-1), 2, 1}};
  const orvelin::content::AssetTable table({std::span(reinterpret_cast<const unsigned char*>(body.data()), body.size()),
                                            entries, {}, {}});
  EXPECT_EQ(table.get("/x"), "x");
  EXPECT_EQ(table.get("/beyond"), std::nullopt);
  EXPECT_EQ(table.get("/far"), std::nullopt);
}

TEST(AssetTable, ScriptHashesAreGlobalThenPage) {
  TestTable t;
  t.add("/index.html", "<p>").add("/b.html", "<p>");
  // The repeated hash must stay, in its place: the list follows the order of insertion and is not
  // a set.
  t.globalHash("'sha256-g1'").globalHash("'sha256-g2'").globalHash("'sha256-g1'");
  t.pageHashes("/index.html", {"'sha256-p1'"});
  t.pageHashes("/b.html", {});
  const auto& table = t.table();
  using V = std::vector<std::string_view>;
  EXPECT_EQ(table.scriptHashes("/index.html"), (V{"'sha256-g1'", "'sha256-g2'", "'sha256-g1'", "'sha256-p1'"}));
  EXPECT_EQ(table.scriptHashes("/b.html"), (V{"'sha256-g1'", "'sha256-g2'", "'sha256-g1'"}));
  EXPECT_EQ(table.scriptHashes("/a.js"), (V{"'sha256-g1'", "'sha256-g2'", "'sha256-g1'"}));
}
