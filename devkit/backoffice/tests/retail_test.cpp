/*
 * Follows a retail sale through the API: rows and a header are built, saved, examined and read
 * back as the record to print. Saving checks the document; examination then takes the stock,
 * spends balance and points, and closes the document to changes. Many tests start from a valid
 * document, alter a detail and compare the refusal's text, so they rely on the helpers' defaults
 * being acceptable. A few write to the database directly to reach states that saving would not
 * produce. The last tests cover the print template and where a new database takes it from.
 */
#include <fstream>

#include "retail.h"

namespace orvelin::bo::test {

namespace {

// "LS" + today's date + a four-digit count
std::string numberOfToday(int n) {
  // Picks the digits out of a year-month-day date by position: "2026-03-05" with n = 7 gives
  // LS202603050007.
  std::string t = today(), num = std::to_string(n);
  // The size test guards an unsigned subtraction. For 10000 the length is 5, and 4 - 5 would wrap
  // round to an enormous count of zeros.
  return "LS" + t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + std::string(num.size() < 4 ? 4 - num.size() : 0, '0') + num;
}

}  // namespace

TEST_F(Retail, CashSaleIsSavedExaminedAndPrintable) {
  json rows = json::array({row(6, 2), row(1, 3)});
  json f = form(rows);
  Answer s = save(f, rows);
  ASSERT_EQ(s.state(), "success") << s.message();
  ASSERT_TRUE(s.info().is_number_integer());
  // Read after the save, so the difference below is the effect of the examination alone.
  int64_t before = stock(6, 1);

  ASSERT_EQ(examine(s.info()).state(), "success");
  EXPECT_EQ(stock(6, 1), before - 2 * 10000);
  // Row 1 uses the first unit listed, so its 3 pieces are 3 base units, or 30000 in the stored
  // scale.
  EXPECT_EQ(stock(1, 1), 200 * 10000 - 3 * 10000);  // 瓶 has factor 1

  // A repeated examination has to be refused, as it would otherwise take the same goods from stock
  // twice.
  Answer again = examine(s.info());
  EXPECT_EQ(again.state(), "warning");
  EXPECT_NE(again.message().find("已审核"), std::string::npos);

  Answer rec = get("retail/record?id=" + std::to_string(s.info().get<int64_t>()), token());
  ASSERT_EQ(rec.state(), "success");
  const json& r = rec.info();
  EXPECT_EQ(r["number"], numberOfToday(1));
  // The header carried just today's date. Nineteen characters are a date with its time of day, so
  // the server has added the time.
  EXPECT_EQ(r["time"].get<std::string>().size(), 19u);
  EXPECT_EQ(r["user"], "演示收银员");
  EXPECT_EQ(r["people"], "陈店长");
  EXPECT_EQ(r["customer"], "");
  EXPECT_EQ(r["warehouse"], "门店仓");
  EXPECT_EQ(r["state"], "已审核");
  EXPECT_EQ(r["data"], "测试");
  EXPECT_TRUE(r["total"].is_number());
  EXPECT_EQ(r["total"], f["total"]);
  EXPECT_EQ(r["change"], 0);
  ASSERT_EQ(r["accounts"].size(), 1u);
  EXPECT_EQ(r["accounts"][0]["name"], "现金");
  ASSERT_EQ(r["rows"].size(), 2u);
  EXPECT_EQ(r["rows"][1]["unit"], "瓶");
  // A row without serial numbers gives an empty string here, not an empty list.
  EXPECT_EQ(r["rows"][0]["serial"], "");
  // These two loops check that the fields are present, whatever their values.
  for (const char* k : {"id", "number", "time", "customer", "people", "user", "warehouse", "total", "discount",
                        "actual", "money", "change", "points", "accounts", "rows", "state", "data"})
    EXPECT_TRUE(r.contains(k)) << k;
  for (const char* k : {"name", "spec", "unit", "nums", "price", "discount", "total", "serial"})
    EXPECT_TRUE(r["rows"][0].contains(k)) << k;

  EXPECT_EQ(save(form(rows), rows).state(), "success");
  // Relies on ids counting from 1 in a fresh database, which makes the document just saved number
  // 2.
  EXPECT_EQ(get("retail/record?id=2", token()).info()["number"], numberOfToday(2));
  EXPECT_EQ(get("retail/list?page=1&size=10", token()).info()["total"], 2);
}

// SP000001 sells by 瓶, 盒 (6) and 箱 (24).
TEST_F(Retail, QuantitiesAreBoundedSoThatStockCannotOverflow) {
  json g = goods(1);
  // Finds a unit's id by its factor, or null when no unit has it. It captures g by reference, so
  // it searches whichever goods record g holds at the time of the call.
  auto cell = [&](double factor) {
    for (const auto& c : g["cell_list"])
      if (c["nums"] == factor) return c["id"];
    return json();
  };
  // by 瓶 at its price; in a bigger unit everything off, as the probe sent it
  auto rows_of = [&](int count, double nums, double factor) {
    json r = row(1, nums);
    r["cell"] = cell(factor);
    // The price in r is that of one 瓶. Taking 100 % off a bigger unit brings the row to 0 while
    // its amounts still agree with each other, which leaves the quantity as the point in question.
    if (factor != 1) r.update({{"discount", 100}, {"dsc", r["total"]}, {"total", 0}, {"tpt", 0}});
    return json(std::vector<json>(size_t(count), r));
  };
  const std::string over = "表格第1行数量过大（最多1000000）";
  struct Case { int rows; double nums, factor; std::string message; };
  // In ten-thousandths, one row of 1e11 units of 24 is 2.4e16 and fits 64 bits, but 500 of them
  // make 1.2e19, beyond the limit of about 9.22e18. The last case passes with two full rows, so
  // the bound applies to a row and not to the document.
  for (const Case& c : std::vector<Case>{{500, 1e11, 24, over},
                                         {1, 1000001, 1, over},
                                         {1, 1000000.5, 1, over},
                                         {2, 1000000, 1, ""}}) {
    json rows = rows_of(c.rows, c.nums, c.factor);
    Answer s = save(form(rows), rows);
    EXPECT_EQ(s.message(), c.message) << c.rows << " x " << c.nums;
  }
  // a unit of a million base units makes a million of them too many
  api_->db().run("UPDATE cell SET nums = 1000000 WHERE id = ?", cell(24).get<int64_t>());
  // Fetched again after the update, so that cell() can find the unit under its new factor.
  g = goods(1);
  // 101 is far below the bound named in the message, but 101 units of 1000000 are 101000000 base
  // units. The factor must therefore be counted in.
  json rows = rows_of(1, 101, 1000000);
  EXPECT_EQ(save(form(rows), rows).message(), over);

  // whatever a stored document holds, the examination adds without overflowing
  rows = rows_of(2, 1, 1);
  Answer saved = save(form(rows), rows);
  ASSERT_EQ(saved.state(), "success");
  // Goes round the checks made on saving. 9e18 still fits a signed 64-bit integer, but the two
  // rows together make 1.8e19, which does not.
  api_->db().run("UPDATE retail_row SET basic = 9000000000000000000 WHERE pid = ?", saved.info().get<int64_t>());
  int64_t before = stock(1, 1);
  Answer ex = examine(saved.info());
  EXPECT_NE(ex.message().find("商品数量过大"), std::string::npos) << ex.message();
  // The refusal must leave the stock as it was.
  EXPECT_EQ(stock(1, 1), before);
}

TEST_F(Retail, TaxInclusiveRowAsTheTerminalComputesIt) {
  // tpe 11.3 at 13 % tax, 3 pieces, 10 % off; amounts partly as decimal text
  json r = row(12, 3);  // SP000012 lists at 6.2, below the 11.3 charged
  // The amounts hang together: 3 pieces at 10 are 30, less 10 % is 27, and 13 % tax on that is
  // 3.51, which makes 30.51. The tax-inclusive unit price is 10 * 1.13 = 11.3.
  r.update({{"price", 10}, {"tpe", "11.3"}, {"nums", 3}, {"discount", "10"}, {"dsc", 3}, {"total", 27},
            {"tax", 13}, {"tat", 3.51}, {"tpt", 30.51}, {"integral", 30.51}});
  json rows = json::array({r});
  json f = form(rows, 2);
  // What is due is 30.51 - 0.51 + 1 = 31, and the two payment lines below bring in 20 + 11.
  f.update({{"discount", "0.51"}, {"cbc", "1"}, {"actual", 31}, {"integral", 30.51}});
  f["accounts"] = json::array({{{"type", "cash"}, {"money", 20}, {"number", ""}, {"account", 1}},
                               {{"type", "other"}, {"money", "11"}, {"number", ""}, {"account", 5}}});
  // Set by hand, because form() summed the default cash line and not these two.
  f["money"] = 31;
  Answer s = save(f, rows);
  ASSERT_EQ(s.state(), "success") << s.message();
  ASSERT_EQ(examine(s.info()).state(), "success");
  // The fraction .51 comes from the 30.51 points this sale earns.
  EXPECT_EQ(customer(2)["integral"], 20030.51);
  Answer rec = get("retail/record?id=" + std::to_string(s.info().get<int64_t>()), token());
  // The record shows the tax-inclusive price and total, not the 10 and 27 before tax. Amounts sent
  // as text come back as numbers.
  EXPECT_EQ(rec.info()["rows"][0]["price"], 11.3);
  EXPECT_EQ(rec.info()["rows"][0]["total"], 30.51);
  EXPECT_EQ(rec.info()["discount"], 0.51);
  EXPECT_EQ(rec.info()["actual"], 31);
}

TEST_F(Retail, SavingAgainReplacesTheDocumentUntilItIsExamined) {
  json rows = json::array({row(6, 1)});
  Answer first = save(form(rows), rows);
  ASSERT_EQ(first.state(), "success");
  json more = json::array({row(6, 1), row(8, 2)});
  json f = form(more);
  // A known id makes the save replace that document instead of adding one.
  f["id"] = first.info();
  Answer second = save(f, more);
  ASSERT_EQ(second.state(), "success") << second.message();
  EXPECT_EQ(second.info(), first.info());
  // Two rows and not three: the rows of the first save are gone, not added to.
  EXPECT_EQ(get("retail/record?id=" + std::to_string(first.info().get<int64_t>()), token()).info()["rows"].size(), 2u);
  ASSERT_EQ(examine(first.info()).state(), "success");
  EXPECT_EQ(save(f, more).message(), "单据已审核，不可修改");
  // An unknown id is refused; it does not create a document under that id.
  f["id"] = 999;
  EXPECT_EQ(save(f, more).message(), "单据不存在");
}

TEST_F(Retail, SaveRefusesBadDocuments) {
  json good_rows = json::array({row(6, 1)});
  json good = form(good_rows);
  // Each edit gets its own copies of the header and rows, so no case sees the changes of another.
  struct Case { std::string name; std::function<void(json& f, json& rows)> edit; std::string message; };
  // Where one change would upset a second check, the case adjusts that value as well. "total
  // differs" lowers actual along with total, so the header agrees with itself and clashes just
  // with the rows. "underpaid" writes 0.01 into both the line and the header's money, so the sum
  // of the lines holds and what remains is too little paid.
  std::vector<Case> cases = {
      {"no rows", [](json&, json& r) { r = json::array(); }, "商品数据不可为空"},
      {"rows not a list", [](json&, json& r) { r = "x"; }, "商品数据格式不正确"},
      {"form not a record", [](json& f, json&) { f = 5; }, "单据数据格式不正确"},
      {"total differs", [](json& f, json&) { f["total"] = 1; f["actual"] = 1; }, "单据金额与商品合计不符"},
      {"underpaid", [](json& f, json&) { f["accounts"][0]["money"] = 0.01; f["money"] = 0.01; }, "收款金额与实际金额不符"},
      {"money not the lines' sum", [](json& f, json&) { f["money"] = 99999; }, "收款金额与结算账户合计不符"},
      {"actual wrong", [](json& f, json&) { f["actual"] = 0; }, "实际金额与单据金额、优惠金额、客承费用不符"},
      {"no warehouse", [](json&, json& r) { r[0]["warehouse"] = ""; }, "表格第1行仓库未选择"},
      {"quantity zero", [](json&, json& r) { r[0]["nums"] = "0"; }, "表格第1行数量不正确"},
      {"quantity an object", [](json&, json& r) { r[0]["nums"] = json::object(); }, "表格第1行数量不正确"},
      {"negative price", [](json&, json& r) { r[0]["price"] = -1; }, "表格第1行单价不正确"},
      {"huge price", [](json&, json& r) { r[0]["price"] = 1e300; }, "表格第1行单价不正确"},
      {"five decimals", [](json&, json& r) { r[0]["price"] = "1.23456"; }, "表格第1行单价不正确"},
      {"discount above 100", [](json&, json& r) { r[0]["discount"] = 101; }, "表格第1行折扣率不正确"},
      {"tpt not total + tat", [](json&, json& r) { r[0]["tat"] = 1; }, "表格第1行价税合计与金额、税额不符"},
      {"unknown goods", [](json&, json& r) { r[0]["goods"] = 999999; }, "表格第1行商品不存在"},
      {"goods as text", [](json&, json& r) { r[0]["goods"] = "abc"; }, "表格第1行商品不正确"},
      {"unknown customer", [](json& f, json&) { f["customer"] = 999; }, "客户不存在"},
      {"bad date", [](json& f, json&) { f["time"] = "2026-02-30"; }, "单据日期不正确"},
      {"unknown payment type", [](json& f, json&) { f["accounts"][0]["type"] = "gold"; }, "结算方式不正确"},
      {"balance without customer",
       [](json& f, json&) { f["accounts"][0] = {{"type", "money"}, {"money", f["total"]}, {"number", ""}}; },
       "未选择客户，不可使用客户余额"},
      {"unknown wechat payment",
       [](json& f, json&) { f["accounts"][0] = {{"type", "wechat"}, {"money", f["total"]}, {"number", "WX1"}, {"account", 3}}; },
       "微信支付单[WX1]未支付"},
      {"remark not text", [](json& f, json&) { f["data"] = json::array(); }, "参数[data]格式不正确"},
  };
  for (auto& c : cases) {
    json f = good, rows = good_rows;
    c.edit(f, rows);
    Answer a = save(f, rows);
    // A refusal is still an HTTP 200; the envelope's state and message carry it.
    EXPECT_EQ(a.status, 200) << c.name;
    EXPECT_NE(a.state(), "success") << c.name;
    EXPECT_EQ(a.message(), c.message) << c.name;
  }
  // None of the refused documents may leave a header behind. The count is 0 because this test
  // saves nothing successfully.
  EXPECT_EQ(api_->db().scalar("SELECT COUNT(*) FROM retail"), 0);
}

TEST_F(Retail, RowsOfTrackedGoodsNeedTheirDetails) {
  struct Case { int goods; std::function<void(json&)> edit; std::string message; };
  // The goods numbers are chosen by what they track: 20 has specifications, 1 has units, 3 serial
  // numbers, 4 batches, 5 production dates, and 6 has no serial numbers. The texts 未录 and 未选 count
  // as missing, just as an empty value would.
  std::vector<Case> cases = {
      {20, [](json& r) { r["spec"] = ""; }, "表格第1行规格型号未选择"},
      {1, [](json& r) { r["cell"] = ""; }, "表格第1行计量单位未选择"},
      {20, [](json& r) { r["spec"] = 1; }, "表格第1行规格型号不正确"},  // a specification of another goods
      {3, [](json& r) { r["serial"] = json::array(); }, "表格第1行序列号未录入"},
      {3, [](json& r) { r["serial"] = {demoSerial(3, 3), demoSerial(3, 5)}; }, "表格第1行序列号与数量不等"},
      {6, [](json& r) { r["serial"] = {"X1"}; }, "表格第1行商品未启用序列号"},
      {4, [](json& r) { r["batch"] = "未录"; }, "表格第1行批次号未录入"},
      {5, [](json& r) { r["mfg"] = "未选"; }, "表格第1行生产日期未选择"},
  };
  for (auto& c : cases) {
    // Goods 3 starts with one valid serial number for its one piece, so its cases fail through
    // their own edit: none at all, or two against a quantity of 1.
    json r = row(c.goods, 1, 1, c.goods == 3 ? json::array({demoSerial(3, 3)}) : json::array());
    c.edit(r);
    json rows = json::array({r});
    EXPECT_EQ(save(form(rows), rows).message(), c.message) << c.goods;
  }
}

TEST_F(Retail, ExaminationRefusesWithoutChangingAnything) {
  struct Case { std::string name; json rows; json customer; json accounts; std::string message; };
  json serial_row = row(3, 1, 1, json::array({demoSerial(3, 1)}));   // sold already
  json wrong_wh = row(3, 1, 1, json::array({demoSerial(3, 2)}));     // kept in 总仓
  json plain = row(6, 1);
  double p = plain["tpt"].get<double>();
  // Each of these documents is acceptable to save, and the obstacle shows up on examination. In
  // the last case a point pays 0.01, so a price of 5 would take 500 points.
  std::vector<Case> cases = {
      {"no stock", json::array({row(97, 1)}), "", nullptr, "库存不足"},
      {"more than in stock", json::array({row(6, 201)}), "", nullptr, "库存不足"},
      {"sold serial", json::array({serial_row}), "", nullptr, "序列号[" + demoSerial(3, 1) + "]已售出"},
      {"serial elsewhere", json::array({wrong_wh}), "", nullptr, "序列号[" + demoSerial(3, 2) + "]不在所选仓库"},
      {"balance short", json::array({plain}), 3, json::array({{{"type", "money"}, {"money", p}, {"number", ""}}}),
       "客户余额不足"},
      {"points short", json::array({plain}), 3,
       json::array({{{"type", "integral"}, {"money", p}, {"number", ""}, {"iro", 0.01}, {"integral", money(p / 0.01)}}}),
       "客户积分不足"},
  };
  for (auto& c : cases) {
    // Must succeed, or the test would be looking at a refusal by save instead of one by examine.
    Answer s = save(form(c.rows, c.customer, c.accounts), c.rows);
    ASSERT_EQ(s.state(), "success") << c.name << ": " << s.message();
    int64_t before = stock(6, 1);
    Answer e = examine(s.info());
    EXPECT_EQ(e.state(), "warning") << c.name;
    // Searches within the message, since the examination may put other text around the reason.
    EXPECT_NE(e.message().find(c.message), std::string::npos) << c.name << ": " << e.message();
    EXPECT_EQ(stock(6, 1), before) << c.name;
    // After the refusal the document still counts as not examined.
    EXPECT_EQ(get("retail/record?id=" + std::to_string(s.info().get<int64_t>()), token()).info()["state"], "未审核");
  }
  // The endpoint takes a list of numeric ids. A bare number or a text in the list is malformed and
  // gives an "error", while a well-formed id without a document gets a message of its own.
  EXPECT_EQ(post("retail/examine", {{"id", 1}}, token()).state(), "error");
  EXPECT_EQ(post("retail/examine", {{"id", json::array({"x"})}}, token()).state(), "error");
  EXPECT_EQ(post("retail/examine", {{"id", json::array({424242})}}, token()).message(), "单据不存在");
}

TEST_F(Retail, ExaminationSpendsBalanceAndPointsAndSellsSerialNumbers) {
  json rows = json::array({row(3, 1, 1, json::array({demoSerial(3, 3)})), row(6, 1)});
  double total = money(rows[0]["tpt"].get<double>() + rows[1]["tpt"].get<double>());
  // The three lines add up to the total: 30 from the balance, 10 from points, and the rest by
  // bank. The points line agrees with itself, as 1000 points at 0.01 each are worth 10.
  json accounts = json::array({
      {{"type", "money"}, {"money", 30}, {"number", ""}},
      {{"type", "integral"}, {"money", 10}, {"number", ""}, {"iro", 0.01}, {"integral", 1000}},
      {{"type", "bank"}, {"money", money(total - 40)}, {"number", ""}, {"account", 2}},
  });
  json f = form(rows, 1, accounts);
  f["integral"] = 5;
  Answer s = save(f, rows);
  ASSERT_EQ(s.state(), "success") << s.message();
  ASSERT_EQ(examine(s.info()).state(), "success");
  json zhang = customer(1);
  // The balance line took 30, which puts the balance before the sale at 100.
  EXPECT_EQ(zhang["money"], 70);
  EXPECT_EQ(zhang["integral"], 5);  // 1000 spent, 5 earned
  // The scan now answers "repeat", which shows that the examination marked the serial number as
  // sold.
  EXPECT_EQ(get("service/goodsScan?serial=1&value=" + demoSerial(3, 3), token()).state(), "repeat");

  Answer rec = get("retail/record?id=" + std::to_string(s.info().get<int64_t>()), token());
  EXPECT_EQ(rec.info()["customer"], "张三");
  // Sent as a list with one entry, the serial number comes back as plain text.
  EXPECT_EQ(rec.info()["rows"][0]["serial"], demoSerial(3, 3));
  EXPECT_EQ(rec.info()["accounts"][1]["name"], "积分");
  EXPECT_EQ(rec.info()["points"], 5);

  // points that do not pay what the line says
  json cheat = accounts;
  // One point at 0.01 is worth 0.01 and not the 10 that the line claims. Saving refuses this
  // already, without waiting for the examination.
  cheat[1]["integral"] = 1;
  EXPECT_EQ(save(form(rows, 1, cheat), rows).message(), "积分抵扣金额不正确");
}

TEST_F(Retail, TheServerDecidesPricesPointsAndDate) {
  json base = row(6, 2);  // SP000006: one point per yuan
  double p = base["tpe"].get<double>();
  // Builds a row of two pieces whose amounts agree for the given unit price and discount rate. At
  // a price of 5 and 10 % off, dsc is 1 and the total is 9.
  auto priced = [&](double unit, double rate) {
    json r = base;
    double t = money(unit * 2 * (1 - rate / 100));
    r.update({{"price", unit}, {"tpe", unit}, {"discount", rate}, {"dsc", money(unit * 2 * rate / 100)},
              {"total", t}, {"tpt", t}, {"integral", t}});
    return r;
  };
  struct Case { std::string name; json row; std::string time; std::string message; };
  // A lower total passes when the row states the discount that explains it. The third row states
  // 10 % but charges the price of one piece for two, which is half off. It sets total and tpt
  // together, so they still agree and the price check is what refuses it.
  std::vector<Case> cases = {
      {"cheaper than the list price", priced(0.01, 0), today(), "表格第1行售价低于商品价格，且超出本行折扣"},
      {"cheaper than its discount", priced(p, 10), today(), ""},
      {"cheaper than its discount allows", [&] { json r = priced(p, 10); r["tpt"] = r["total"] = money(p); return r; }(),
       today(), "表格第1行售价低于商品价格，且超出本行折扣"},
      {"an old date", base, "1999-01-01", "单据日期必须是今天（" + today() + "）"},
  };
  for (auto& c : cases) {
    json rows = json::array({c.row});
    json f = form(rows, 1);
    f["time"] = c.time;
    Answer a = save(f, rows);
    EXPECT_EQ(a.message(), c.message) << c.name;
    EXPECT_EQ(a.state(), c.message.empty() ? "success" : "warning") << c.name;
  }

  // points: what the rows earn by the goods' rate, however many are asked for
  struct Points { int goods; double asked; double earned; };
  // Asking for too many points is not refused; the surplus is simply not granted. Goods 8 earns
  // nothing for the 10 asked, and goods 9 gets its 1. The 0 for goods 6 is not used, since its
  // expected points are worked out from the price below.
  for (const Points& c : std::vector<Points>{{6, 5000000, 0}, {8, 10, 0}, {9, 1, 1}}) {
    json r = row(c.goods, 1);
    r["integral"] = c.asked;
    json rows = json::array({r});
    json f = form(rows, 1);
    f["integral"] = c.asked;
    // Read anew in each round, because the earlier rounds have already added points to this
    // customer.
    double before = customer(1)["integral"].get<double>();
    Answer s = save(f, rows);
    ASSERT_EQ(s.state(), "success") << c.goods << ": " << s.message();
    ASSERT_EQ(examine(s.info()).state(), "success");
    double earned = c.goods == 6 ? r["tpt"].get<double>() : c.earned;  // SP000006 earns its price
    EXPECT_EQ(customer(1)["integral"].get<double>(), money(before + earned)) << c.goods;
  }
}

TEST_F(Retail, NumbersCountOnPastTenThousandADay) {
  json rows = json::array({row(6, 1)});
  Answer first = save(form(rows), rows);
  ASSERT_EQ(first.state(), "success");
  // Moves the day's count close to its limit without saving thousands of documents. The next
  // number must follow from the highest one in use, not from how many documents there are.
  api_->db().run("UPDATE retail SET number = ? WHERE id = ?", numberOfToday(9998), first.info().get<int64_t>());
  // 10001 is the telling case. Compared as text, a number ending in 9999 sorts after one ending in
  // 10000, so a count based on text order would arrive at 10000 a second time.
  for (int n : {9999, 10000, 10001}) {
    Answer s = save(form(rows), rows);
    ASSERT_EQ(s.state(), "success") << n << ": " << s.message();
    EXPECT_EQ(get("retail/record?id=" + std::to_string(s.info().get<int64_t>()), token()).info()["number"],
              numberOfToday(n));
  }
}

TEST_F(Retail, PrintTemplateAndShop) {
  Answer t = get("sheet/record?key=retail", token());
  ASSERT_EQ(t.state(), "success");
  ASSERT_EQ(t.info().size(), 1u);
  // parm is itself JSON held as text, hence the escaped quotes, which the raw string passes on
  // unchanged. The comparison ignores the order of keys within a record but not the order of the
  // two sources.
  json want = json::parse(R"([{"key":"retail","url":"retail/record","parm":"{\"id\":0}"},
                              {"key":"shop","url":"sheet/shop","parm":"{}"}])");
  EXPECT_EQ(t.info()[0]["source"], want);
  // The placeholder begins with "retail", the key of the first source above.
  EXPECT_NE(t.info()[0]["template"].get<std::string>().find("{{retail.number}}"), std::string::npos);
  // An unknown key gives an empty list, while leaving the key out is an error.
  EXPECT_EQ(get("sheet/record?key=nothing", token()).info(), json::array());
  EXPECT_EQ(get("sheet/record", token()).state(), "error");
  Answer shop = get("sheet/shop", token());
  for (const char* k : {"name", "tel", "address", "footer"}) EXPECT_TRUE(shop.info()[k].is_string()) << k;
  EXPECT_EQ(get("retail/record?id=77", token()).message(), "单据不存在");
  EXPECT_EQ(get("retail/record?id=abc", token()).state(), "error");
}

class RetailTemplateFile : public Retail {
 protected:
  // The file is written here so that it already exists when the path set in the options is put to
  // use.
  void configure(Options& o) override {
    o.template_path = dir_ + "/receipt.tpl";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before configure returns.
    std::ofstream(o.template_path) << "@center {{shop.name}}\n";
  }
};

TEST_F(RetailTemplateFile, NewDatabaseTakesTheTemplateFromTheFile) {
  // Compared in full, including the newline at the end, so the file's text has to be stored
  // unchanged.
  EXPECT_EQ(get("sheet/record?key=retail", token()).info()[0]["template"], "@center {{shop.name}}\n");
}

}  // namespace orvelin::bo::test
