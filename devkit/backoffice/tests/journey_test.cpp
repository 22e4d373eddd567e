// One sale the way the terminal makes it, from sign-in to the receipt's data,
// so the answers of one endpoint are checked as the input of the next.
#include <cmath>

#include "fixture.h"
#include "seed.h"

namespace orvelin::bo::test {

namespace {

// Rounds instead of truncating: 0.29 * 100 is slightly below 29 as a double, and a plain cast
// would give 28.
int64_t cents(double v) { return std::llround(v * 100); }
double yuan(int64_t c) { return double(c) / 100; }
// rounding to cents, halves away from zero, as the terminal's decimal math does
int64_t r2(double v) { return int64_t(v >= 0 ? std::floor(v * 100 + 0.5 + 1e-9) : std::ceil(v * 100 - 0.5 - 1e-9)); }

// A row in tax-inclusive mode: the terminal's calcTpe.
json saleRow(const json& goods, const json& spec, const json& cell, double tpe, double nums, double discount,
              double tax, int64_t warehouse) {
  // Works back from the price with tax. For tpe 113, nums 2, discount 10 and tax 13, the price
  // without tax is 113 / 1.13 = 100.00.
  double price = double(r2(tpe / (1 + tax / 100))) / 100;
  // The row total with tax, in cents: 113 * 2 * 0.9 = 203.40, so 20340.
  int64_t tpt = r2(tpe * nums * (1 - discount / 100));
  // The tax contained in that total: 203.40 * 0.13 / 1.13 = 23.40.
  int64_t tat = r2(yuan(tpt) * (tax / 100) / (1 + tax / 100));
  // The discount is taken on the price without tax: 100 * 2 * 10 / 100 = 20.00.
  int64_t dsc = r2(price * nums * discount / 100);
  // The total without tax is the difference of two cent amounts, 203.40 - 23.40 = 180.00, and is
  // not rounded on its own, so total and tat add up to tpt exactly in cents.
  return {{"goods", goods["id"]}, {"spec", spec}, {"cell", cell}, {"warehouse", warehouse}, {"price", price},
          {"tpe", tpe}, {"nums", nums}, {"serial", json::array()}, {"batch", ""}, {"mfg", ""},
          {"discount", discount}, {"dsc", yuan(dsc)}, {"total", yuan(tpt - tat)}, {"tax", tax}, {"tat", yuan(tat)},
          {"tpt", yuan(tpt)}, {"integral", yuan(r2(yuan(tpt) * goods["iro"].get<double>()))},
          {"field", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}}}, {"data", ""}};
}

}  // namespace

using Journey = Backoffice;

TEST_F(Journey, SaleFromSignInToReceiptData) {
  std::string t = login();
  json base = get("service/base", t).info();
  int64_t warehouse = base["user"]["warehouse"];
  // saleRow computes in tax-inclusive mode, so the rest of the sale makes sense only if the server
  // reports that mode.
  ASSERT_TRUE(base["sys"]["fun"]["itx"].get<bool>());

  // goods with flavours and units, scanned by the barcode of its 箱 line
  Answer scan = get("service/goodsScan?value=" + demoLineCode(2, 2) + "&serial=1", t);
  ASSERT_EQ(scan.state(), "success");
  json goods = scan.info()["goods"], line = scan.info()["price"];
  ASSERT_EQ(line["cell_data"]["name"], "箱");
  // The ids in the scanned price line have to occur in the goods' own lists, or a client could not
  // show which flavour and unit was scanned.
  bool spec_listed = false, cell_listed = false;
  for (const auto& s : goods["spec_list"]) spec_listed |= s["id"] == line["spec"];
  for (const auto& c : goods["cell_list"]) cell_listed |= c["id"] == line["cell"];
  EXPECT_TRUE(spec_listed && cell_listed);
  // The ids are numbers, so dump() gives bare digits; a string id would bring its quotes into the
  // URL. The empty com asks for the price without a customer.
  Answer price = get("service/price?type=retail&com=&tax=1&goods=" + goods["id"].dump() + "&spec=" + line["spec"].dump() +
                         "&cell=" + line["cell"].dump(), t);
  ASSERT_EQ(price.state(), "success");
  // Scanning and asking for the price must agree on the same line.
  EXPECT_EQ(price.info()["retail"], line["retail"]);

  // 李四 (金卡会员) takes the grade discount of goods 7
  Answer found = get("customer/record?page=1&size=1&fields[]=" + enc("李四"), t);
  json customer = found.info()["data"][0];
  json g7 = get("service/goodsScan?value=" + demoGoodsCode(7) + "&serial=1", t).info()["goods"];
  // Stays 0 if no entry matches the customer's grade. dre is a percentage off, so 10 means paying
  // 90 %.
  double discount = 0;
  for (const auto& l : g7["level_data"])
    if (l["grade"] == customer["grade"]) discount = l["dre"];
  EXPECT_EQ(discount, 10);

  double tax2 = goods["tax"], tax7 = g7["tax"];
  // One 箱 without discount, and two of goods 7 with the grade discount. Goods 7 is sold without a
  // specification or unit, hence the empty strings.
  json rows = json::array({saleRow(goods, line["spec"], line["cell"], line["retail"], 1, 0, tax2, warehouse),
                           saleRow(g7, "", "", g7["retail"], 2, discount, tax7, warehouse)});
  // Adds the rounded row totals in cents, so the document total equals the sum of its rows with no
  // drift from adding doubles.
  int64_t total = cents(rows[0]["tpt"]) + cents(rows[1]["tpt"]);
  double earned = yuan(cents(rows[0]["integral"]) + cents(rows[1]["integral"]));

  // 20 from the balance, 50 by Alipay, the rest in cash
  Answer pay = post("alipay/pay", {{"name", "零售单"}, {"type", "retail"}, {"form", nullptr}, {"money", "50"},
                                   {"code", "2812345678901234561"}}, t);
  ASSERT_EQ(pay.state(), "success");
  // The answer to pay is the payment's number, which is what query needs. The sale continues only
  // when the state is 1.
  Answer paid = get("alipay/query?number=" + pay.info().get<std::string>(), t);
  ASSERT_EQ(paid.info()["state"], 1);
  // The three parts must add up to the total: 7000 cents are the 20 from the balance plus the 50
  // by Alipay. A total of 123.45 would leave 53.45 in cash.
  json accounts = json::array({
      {{"type", "money"}, {"money", 20}, {"number", ""}},
      {{"type", "alipay"}, {"money", paid.info()["money"]}, {"number", paid.info()["number"]},
       {"account", base["sys"]["pay"]["alipay"]["account"]}},
      {{"type", "cash"}, {"money", yuan(total - 7000)}, {"number", ""}, {"account", base["sys"]["pay"]["cash"]["account"]}},
  });
  // The id is 0 because the document does not exist yet; retail/save answers with the id that
  // examine and the receipt use. Both total and actual are the plain sum, as there is no discount
  // on the whole document.
  json form = {{"id", 0}, {"customer", customer["id"]}, {"time", today()}, {"number", ""}, {"total", yuan(total)},
               {"discount", "0"}, {"cbc", "0"}, {"actual", yuan(total)}, {"money", yuan(total)}, {"integral", earned},
               {"accounts", accounts}, {"cost", 0}, {"frame", base["user"]["frame"]}, {"user", base["user"]["id"]},
               {"person", get("person/record?page=1&size=950513", t).info()["data"][1]["id"]},
               {"logistic", {{"key", "auto"}, {"number", ""}}}, {"file", json::array()},
               {"field", {{"a", "VIP-8"}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}}}, {"data", ""},
               {"examine", 0}, {"cse", 0}, {"invoice", 0}};
  // Read straight from the database before saving, since the check after examine compares against
  // it. Stock is kept in ten-thousandths of a piece.
  int64_t stock_before = api_->db().scalar("SELECT nums FROM stock WHERE goods = 2 AND spec = ? AND warehouse = ?",
                                           line["spec"].get<int64_t>(), warehouse).value();
  Answer saved = post("retail/save", {{"form", form}, {"info", rows}, {"cost", json::array()}}, t);
  ASSERT_EQ(saved.state(), "success") << saved.message();
  // examine takes a list of ids, here with the one just saved.
  ASSERT_EQ(post("retail/examine", {{"id", {saved.info()}}}, t).state(), "success");

  EXPECT_EQ(api_->db().scalar("SELECT nums FROM stock WHERE goods = 2 AND spec = ? AND warehouse = ?",
                              line["spec"].get<int64_t>(), warehouse).value(),
            stock_before - 10 * 10000);  // one 箱 of ten
  json after = get("customer/record?page=1&size=1&fields[]=KH0002", t).info()["data"][0];
  // The balance was 500, and 20 of it paid for this sale.
  EXPECT_EQ(after["money"], 480);
  EXPECT_DOUBLE_EQ(after["integral"].get<double>(), 20000 + earned);

  // the receipt: template, then each source with its parm and the document's id
  json tpl = get("sheet/record?key=retail", t).info()[0];
  json data = json::object();
  for (const auto& src : tpl["source"]) {
    // parm is JSON text inside a JSON string, so it needs a second parse.
    json parm = json::parse(src["parm"].get<std::string>());
    if (src["key"] == "retail") parm["id"] = saved.info();
    std::string query;
    // Strings are URL-encoded without their JSON quotes and other values are dumped as they are,
    // so {"id": 5} becomes "?id=5".
    for (auto& [k, v] : parm.items()) query += (query.empty() ? "?" : "&") + k + "=" + (v.is_string() ? enc(v) : v.dump());
    Answer a = get(src["url"].get<std::string>() + query, t);
    ASSERT_EQ(a.state(), "success") << src["url"];
    data[src["key"].get<std::string>()] = a.info();
  }
  const json& r = data["retail"];
  EXPECT_EQ(r["customer"], "李四");
  EXPECT_EQ(r["people"], "刘店员");
  EXPECT_EQ(r["total"], yuan(total));
  EXPECT_EQ(r["rows"][0]["unit"], "箱");
  EXPECT_EQ(r["rows"][0]["spec"], line["spec_data"]["name"]);
  EXPECT_EQ(r["rows"][1]["discount"], 10);
  std::vector<std::string> names;
  for (const auto& a : r["accounts"]) names.push_back(a["name"]);
  // The receipt has to list the payments in the order they were entered in the form.
  EXPECT_EQ(names, (std::vector<std::string>{"余额", "支付宝", "现金"}));
  EXPECT_FALSE(data["shop"]["name"].get<std::string>().empty());
}

}  // namespace orvelin::bo::test
