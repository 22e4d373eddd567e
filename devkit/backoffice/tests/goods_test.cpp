/*
 * Checks the read endpoints behind the till: goods list, barcode scan, price lookup, customers and
 * persons. Expected values come from the seed's constants and helper functions, so a change to the
 * demo data shifts both sides together, except where a literal such as 24 or 180 is written out.
 * Each test takes a token first and passes it with its calls. A refusal shows in the Envelope's
 * state, mostly with HTTP status 200, which is why the tests compare state() rather than the
 * status.
 */
#include "fixture.h"
#include "seed.h"

namespace orvelin::bo::test {

using Goods = Backoffice;

// Page 2 at 30 per page skips the first 30 goods, so its first row has to be goods 31. That ties
// the default order to the seed's numbering.
TEST_F(Goods, ListPagesThroughEveryGoodsWithTheFieldsTheCashierReads) {
  Answer a = get("service/goodsList?page=2&size=30&categorys=0&order=default", token());
  ASSERT_EQ(a.state(), "success");
  EXPECT_EQ(a.info()["total"], kDemoGoods);
  // Asserted rather than expected, because the row access below would be undefined on an empty
  // array.
  ASSERT_EQ(a.info()["data"].size(), 30u);
  const json& g = a.info()["data"][0];
  EXPECT_EQ(g["number"], demoGoodsNumber(31));
  for (const char* k : {"id", "name", "img", "number", "category_data", "brand", "brand_data", "code", "st",
                        "spec_list", "spec_data", "mdl", "ut", "cell_list", "unit", "unit_data", "price_data",
                        "retail", "tax", "iro", "seq", "batch", "pov", "qgp", "warehouse", "warehouse_data",
                        "level_data"})
    EXPECT_TRUE(g.contains(k)) << k;
}

// The total counts the matches across all pages, so a request with size=1 is enough to check a
// count.
TEST_F(Goods, CategorySearchAndOrder) {
  std::string t = token();
  Answer cat = get("service/goodsList?page=1&size=300&categorys=1", t);
  EXPECT_EQ(cat.info()["total"], kDemoGoods / 10);
  // Rows must carry the requested category themselves; a correct total alone would not show that
  // the page was filtered.
  for (const auto& g : cat.info()["data"]) EXPECT_EQ(g["category_data"]["id"], 1);
  // serial-numbered goods are all electronics
  EXPECT_EQ(get("service/goodsList?page=1&size=1&categorys=6", t).info()["total"], kDemoGoods / 10 + kDemoGoods / 20);

  // A search text and the number of goods it must match.
  struct Case { std::string fields; int64_t total; };
  // Numbers have six digits after SP, as in SP000006, so "SP00001" leaves one digit open and
  // matches the ten from SP000010 to SP000019. The wildcard and quote cases expect 0 because no
  // goods contains those characters.
  std::vector<Case> cases = {
      {demoGoodsNumber(1234), 1},                 // number
      {demoGoodsCode(77), 1},                     // goods barcode
      {demoLineCode(40, 2), 1},                   // price-line barcode
      {"SP00001", 10},                              // part of a number
      {"%", 0},                                     // LIKE wildcards are plain characters
      {"_", 0},
      {"%' OR 1=1 --", 0},
      {"\\", 0},
      {"'; DROP TABLE goods; --", 0},
  };
  for (const auto& c : cases) {
    // The text has to be encoded, or a bare % would be read as the start of a URL escape and never
    // reach the search as typed.
    Answer a = get("service/goodsList?page=1&size=30&categorys=0&fields[]=" + enc(c.fields), t);
    ASSERT_EQ(a.state(), "success") << c.fields;
    EXPECT_EQ(a.info()["total"], c.total) << c.fields;
  }
  // Runs after the DROP TABLE and OR 1=1 texts, to show that the table still holds its full count.
  EXPECT_EQ(get("service/goodsList?page=1&size=1&categorys=0", t).info()["total"], kDemoGoods);
  // SQLite's LIKE ends the pattern at a NUL: refused, not a match for every row
  for (const char* list : {"service/goodsList?page=1&size=30&categorys=0", "customer/record?page=1&size=30",
                           "stock/record?page=1&size=30&warehouse=1", "retail/list?page=1&size=30"}) {
    // The explicit length 3 keeps the NUL in the string; built from the literal alone it would end
    // after "SP" and test an ordinary search.
    Answer a = get(std::string(list) + "&fields[]=" + enc(std::string("SP\0", 3)), t);
    EXPECT_EQ(a.state(), "error") << list;
    EXPECT_EQ(a.message(), "查询内容包含无效字符") << list;
  }

  // Compares the first and fifth price in each direction. Equal prices are allowed, hence LE and
  // GE.
  Answer cheap = get("service/goodsList?page=1&size=5&categorys=0&order=retail", t);
  Answer dear = get("service/goodsList?page=1&size=5&categorys=0&order=retail_desc", t);
  EXPECT_LE(cheap.info()["data"][0]["retail"].get<double>(), cheap.info()["data"][4]["retail"].get<double>());
  EXPECT_GE(dear.info()["data"][0]["retail"].get<double>(), dear.info()["data"][4]["retail"].get<double>());
}

TEST_F(Goods, ListRefusesBadParameters) {
  std::string t = token();
  // One page number is too large for 64 bits, two orders are not among the accepted names although
  // one looks like a column, and the last query sends eleven search texts.
  for (const char* q : {"page=0", "page=abc", "size=0", "size=100000", "page=99999999999999999999", "categorys=x",
                        "order=name;DROP", "order=g.id",
                        "fields[]=a&fields[]=b&fields[]=c&fields[]=d&fields[]=e&fields[]=f&fields[]=g&fields[]=h"
                        "&fields[]=i&fields[]=j&fields[]=k"}) {
    Answer a = get(std::string("service/goodsList?") + q, t);
    EXPECT_EQ(a.status, 200) << q;
    EXPECT_EQ(a.state(), "error") << q;
  }
}

TEST_F(Goods, SeededKindsHaveTheirSpecificationsUnitsAndTracking) {
  std::string t = token();
  // The auto return type drops the reference, so the row is copied out before the temporary Answer
  // that owns it is destroyed.
  auto one = [&](int i) { return get("service/goodsList?page=1&size=1&fields[]=" + demoGoodsNumber(i), t).info()["data"][0]; };
  json specs = one(20), units = one(1), both = one(2), serial = one(3), batch = one(4), shelf = one(5), plain = one(6);
  EXPECT_TRUE(specs["st"]);
  EXPECT_EQ(specs["spec_list"].size(), 3u);
  EXPECT_EQ(specs["price_data"].size(), 3u);
  // Goods 20 has specifications but no units, so its price lines leave the cell empty and name
  // just a specification.
  EXPECT_EQ(specs["price_data"][0]["cell"], "");
  EXPECT_EQ(specs["price_data"][0]["spec"], specs["spec_list"][0]["id"]);
  EXPECT_TRUE(units["ut"]);
  EXPECT_EQ(units["cell_list"][2]["nums"], 24);
  EXPECT_EQ(both["price_data"].size(), 4u);
  EXPECT_TRUE(serial["seq"]);
  EXPECT_TRUE(batch["batch"]);
  // Goods 4 and 5 separate two flags: batch may be set while pov is not.
  EXPECT_FALSE(batch["pov"]);
  EXPECT_TRUE(shelf["pov"]);
  EXPECT_EQ(shelf["qgp"], 180);
  EXPECT_FALSE(plain["st"]);
  EXPECT_FALSE(plain["ut"]);
  // Without specifications and units there are no price lines; the price then comes from the goods
  // itself.
  EXPECT_EQ(plain["price_data"].size(), 0u);
  EXPECT_NE(plain["unit"], "");
  EXPECT_EQ(plain["unit_data"]["name"], plain["unit"]);
  EXPECT_EQ(one(7)["level_data"].size(), 3u);
}

TEST_F(Goods, ScanFindsPriceLinesBarcodesAndSerialNumbers) {
  std::string t = token();
  Answer line = get("service/goodsScan?value=" + demoLineCode(1, 3) + "&serial=1", t);
  ASSERT_EQ(line.state(), "success");
  EXPECT_EQ(line.info()["type"], "default");
  EXPECT_EQ(line.info()["goods"]["number"], demoGoodsNumber(1));
  EXPECT_EQ(line.info()["price"]["code"], demoLineCode(1, 3));
  EXPECT_EQ(line.info()["price"]["cell_data"]["name"], "箱");
  EXPECT_EQ(line.info()["price"]["spec"], "");

  Answer code = get("service/goodsScan?value=" + demoGoodsCode(6) + "&serial=1", t);
  ASSERT_EQ(code.state(), "success");
  EXPECT_FALSE(code.info()["price"].contains("code"));  // no price line matched
  // With no price line to quote, the scan has to fall back to the retail price of the goods.
  EXPECT_EQ(code.info()["price"]["retail"], code.info()["goods"]["retail"]);

  Answer sn = get("service/goodsScan?value=" + demoSerial(3, 2) + "&serial=1", t);
  ASSERT_EQ(sn.state(), "success");
  EXPECT_EQ(sn.info()["type"], "serial");
  EXPECT_EQ(sn.info()["goods"]["number"], demoGoodsNumber(3));

  // Serial 1 of goods 3 is already sold in the seed, unlike serial 2 above. The state is "repeat",
  // and the message must name the serial.
  Answer sold = get("service/goodsScan?value=" + demoSerial(3, 1) + "&serial=1", t);
  EXPECT_EQ(sold.state(), "repeat");
  EXPECT_NE(sold.message().find(demoSerial(3, 1)), std::string::npos);

  // without serial=1 serial numbers are not looked at
  EXPECT_EQ(get("service/goodsScan?value=" + demoSerial(3, 2), t).state(), "warning");
  for (const std::string& v : std::vector<std::string>{"", "nothing", "%", "' OR 1=1 --", std::string(200, '9')})
    EXPECT_NE(get("service/goodsScan?value=" + enc(v) + "&serial=1", t).state(), "success") << v;
}

TEST_F(Goods, PriceAnswersLevelAndCustomerPrices) {
  std::string t = token();
  // A com of 0 is sent as an empty parameter, meaning that no customer is chosen.
  auto price = [&](int64_t com, int goods, const std::string& spec = "", const std::string& cell = "") {
    return get("service/price?type=retail&com=" + (com ? std::to_string(com) : std::string()) + "&tax=1&goods=" +
                   std::to_string(goods) + "&spec=" + spec + "&cell=" + cell, t);
  };
  Answer none = price(0, 6);
  ASSERT_EQ(none.state(), "success");
  EXPECT_GT(none.info()["retail"].get<double>(), 0);
  EXPECT_EQ(none.info()["level"], 0);
  EXPECT_EQ(none.info()["ocog"], 0);

  // goods 22 has grade prices; 李四 (id 2) is 金卡会员 at 90 %
  Answer gold = price(2, 22);
  // The tolerance admits a price rounded to one decimal, which is off by 0.05 at most, with a
  // little room for double arithmetic.
  EXPECT_NEAR(gold.info()["level"].get<double>(), gold.info()["retail"].get<double>() * 0.9, 0.051);
  EXPECT_EQ(price(3, 22).info()["level"], 0);  // 王五 has no grade

  // goods 26 (13 × 2) has its own price for 张三 (id 1): 85 %
  Answer own = price(1, 26, "", "");
  ASSERT_EQ(own.state(), "success");
  EXPECT_NEAR(own.info()["ocog"].get<double>(), own.info()["retail"].get<double>() * 0.85, 0.051);

  // a goods with specifications asked before one is chosen: nothing to offer, no refusal
  EXPECT_EQ(price(1, 20).state(), "success");
  // A retail of 0 stands for "no price yet" here, so the state has to be success for the caller to
  // tell it from a refusal.
  EXPECT_EQ(price(1, 20).info()["retail"], 0);

  for (std::string q : std::vector<std::string>{"type=retail&goods=0", "type=retail&goods=abc", "type=wholesale&goods=6",
                        "type=retail&goods=6&com=x", "type=retail&goods=999999", "type=retail&goods=6&tax=7"})
    EXPECT_EQ(get("service/price?" + q, t).state(), "error") << q;
}

TEST_F(Goods, CustomersAndPersons) {
  std::string t = token();
  struct Case { std::string text; int64_t total; std::string first; };
  // The same search field has to find a customer by name, by number and by phone.
  for (const Case& c : std::vector<Case>{{"张三", 1, "张三"}, {"KH0002", 1, "李四"}, {"13800000004", 1, "赵六"},
                                         {"%", 0, ""}, {"' OR ''='", 0, ""}}) {
    Answer a = get("customer/record?page=1&size=1&fields[]=" + enc(c.text), t);
    ASSERT_EQ(a.state(), "success") << c.text;
    EXPECT_EQ(a.info()["total"], c.total) << c.text;
    // A search without matches returns no row, so data[0] may be read only when a match is
    // expected.
    if (c.total) {
      EXPECT_EQ(a.info()["data"][0]["name"], c.first);
      for (const char* k : {"id", "name", "number", "grade", "money", "integral"})
        EXPECT_TRUE(a.info()["data"][0].contains(k)) << k;
    }
  }
  EXPECT_EQ(get("customer/record?page=1&size=1&fields[]=" + enc("张三"), t).info()["data"][0]["integral"], 1000);
  // This endpoint accepts a size of 950513, whereas goodsList refuses 100000; the page limits are
  // not shared.
  Answer p = get("person/record?page=1&size=950513", t);
  ASSERT_EQ(p.state(), "success");
  EXPECT_EQ(p.info()["data"].size(), 2u);
  EXPECT_EQ(p.info()["data"][0]["name"], "陈店长");
}

}  // namespace orvelin::bo::test
