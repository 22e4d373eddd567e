#include <cmath>
#include <set>

#include "api.h"

namespace orvelin::bo {

namespace {

// The most of one row, in its unit and in base units: more is a typing or
// scanning slip, and the stock sums stay far from overflowing.
constexpr int64_t kMaxRowQuantity = 1000000, kMaxRowBase = 100000000;

int64_t amount(const json& obj, const char* name, const std::string& what, bool allow_negative = false) {
  auto v = parse_scaled(member(obj, name));
  if (!v || (!allow_negative && *v < 0)) refuse(what + "不正确");
  return *v;
}

const std::map<std::string, std::string>& pay_names() {
  static const std::map<std::string, std::string> m = {
      {"cash", "现金"}, {"wechat", "微信"}, {"alipay", "支付宝"}, {"bank", "网银"},
      {"other", "三方"}, {"money", "余额"},  {"integral", "积分"}};
  return m;
}

json field_record(const json& v, const std::string& what) {
  if (!v.is_null() && !v.is_object()) refuse(what + "格式不正确");
  json out = json::object();
  for (const char* k : {"a", "b", "c", "d", "e"}) out[k] = text_member(v, k, 200);
  return out;
}

// The least a unit of this goods, specification and unit sells for to this
// customer: the list price, the customer's grade price or the customer's own
// price; nullopt when the goods has no price for that choice.
std::optional<int64_t> lowest_price(Db& db, int64_t goods, int64_t spec, int64_t cell, int64_t customer) {
  std::optional<int64_t> least = db.scalar("SELECT retail FROM price WHERE goods = ? AND spec = ? AND cell = ?",
                                           goods, spec, cell);
  if (!least && spec == 0 && cell == 0 && !db.scalar("SELECT id FROM price WHERE goods = ? LIMIT 1", goods))
    least = db.scalar("SELECT retail FROM goods WHERE id = ?", goods);
  if (customer) {
    for (auto p : {db.scalar("SELECT gp.price FROM grade_price gp JOIN customer cu ON cu.grade = gp.grade "
                             "WHERE cu.id = ? AND gp.goods = ? AND gp.spec = ? AND gp.cell = ?",
                             customer, goods, spec, cell),
                   db.scalar("SELECT price FROM customer_price WHERE customer = ? AND goods = ? AND spec = ? AND cell = ?",
                             customer, goods, spec, cell)})
      if (p && (!least || *p < *least)) least = p;
  }
  return least;
}

struct Row {
  int64_t goods, spec, cell, warehouse, price, tpe, nums, basic, discount, dsc, total, tax, tat, tpt, integral;
  std::vector<std::string> serial;
  std::string batch, mfg, data;
  json field;
};

struct Line {
  std::string type;
  int64_t account = 0, money = 0, integral = 0;
  std::string number;
};

}  // namespace

json Api::retail_save(Ctx& c) {
  const json& form = member(c.body, "form");
  const json& info = member(c.body, "info");
  const json& cost = member(c.body, "cost");
  if (!form.is_object()) refuse("单据数据格式不正确");
  if (!info.is_array()) refuse("商品数据格式不正确");
  if (!cost.is_null() && !cost.is_array()) refuse("费用数据格式不正确");
  if (info.empty()) refuse("商品数据不可为空", "warning");
  if (info.size() > 1000) refuse("商品行数过多");

  auto id = parse_id(member(form, "id"));
  if (!id) refuse("单据ID不正确");
  auto customer = parse_id(member(form, "customer"));
  if (!customer) refuse("客户不正确");
  if (*customer && !db_.scalar("SELECT id FROM customer WHERE id = ?", *customer)) refuse("客户不存在");
  auto person = parse_id(member(form, "person"));
  if (!person) refuse("关联人员不正确");
  if (*person && !db_.scalar("SELECT id FROM person WHERE id = ?", *person)) refuse("关联人员不存在");
  std::string time = text_member(form, "time", 20);
  if (time.empty()) time = today();
  if (!valid_date(time)) refuse("单据日期不正确");
  // the stock and the customer's account change today, so the document is today's
  if (time != today()) refuse("单据日期必须是今天（" + today() + "）", "warning");
  int64_t total = amount(form, "total", "单据金额"), discount = amount(form, "discount", "优惠金额"),
          cbc = amount(form, "cbc", "客承费用"), actual = amount(form, "actual", "实际金额"),
          money = amount(form, "money", "收款金额"), integral = amount(form, "integral", "单据积分");
  std::string data = text_member(form, "data", 500);
  json field = field_record(member(form, "field"), "扩展字段");

  json sys = setting("sys");
  bool itx = sys["fun"].value("itx", true);
  std::vector<Row> rows;
  std::set<std::string> serials_seen;
  int64_t row_sum = 0, earnable = 0;
  for (size_t n = 0; n < info.size(); ++n) {
    const json& r = info[n];
    std::string at = "表格第" + std::to_string(n + 1) + "行";
    if (!r.is_object()) refuse(at + "数据格式不正确");
    Row row{};
    auto goods = parse_id(member(r, "goods"));
    if (!goods || *goods == 0) refuse(at + "商品不正确");
    auto g = db_.prepare("SELECT seq, batch, pov, name, iro FROM goods WHERE id = ?");
    g.args(*goods);
    if (!g.step()) refuse(at + "商品不存在");
    bool seq = g.i64(0), batch = g.i64(1), pov = g.i64(2);
    double iro = g.dbl(4);
    row.goods = *goods;
    auto spec = parse_id(member(r, "spec")), cell = parse_id(member(r, "cell")),
         wh = parse_id(member(r, "warehouse"));
    if (!spec || !cell || !wh) refuse(at + "数据格式不正确");
    bool has_specs = db_.scalar("SELECT COUNT(*) FROM spec WHERE goods = ?", *goods).value_or(0) > 0;
    if (has_specs && *spec == 0) refuse(at + "规格型号未选择", "warning");
    if (*spec && !db_.scalar("SELECT id FROM spec WHERE id = ? AND goods = ?", *spec, *goods))
      refuse(at + "规格型号不正确");
    bool has_cells = db_.scalar("SELECT COUNT(*) FROM cell WHERE goods = ?", *goods).value_or(0) > 0;
    if (has_cells && *cell == 0) refuse(at + "计量单位未选择", "warning");
    double factor = 1;
    if (*cell) {
      auto ce = db_.prepare("SELECT nums FROM cell WHERE id = ? AND goods = ?");
      ce.args(*cell, *goods);
      if (!ce.step()) refuse(at + "计量单位不正确");
      factor = ce.dbl(0);
    }
    if (*wh == 0) refuse(at + "仓库未选择", "warning");
    if (!db_.scalar("SELECT id FROM warehouse WHERE id = ?", *wh)) refuse(at + "仓库不存在");
    row.spec = *spec;
    row.cell = *cell;
    row.warehouse = *wh;
    row.price = amount(r, "price", at + "单价");
    row.tpe = amount(r, "tpe", at + "含税单价");
    row.nums = amount(r, "nums", at + "数量");
    if (row.nums == 0) refuse(at + "数量不正确", "warning");
    double basic = double(row.nums) * factor;
    if (row.nums > kMaxRowQuantity * kScale || !(basic <= double(kMaxRowBase * kScale)))
      refuse(at + "数量过大（最多" + std::to_string(kMaxRowQuantity) + "）", "warning");
    row.basic = int64_t(std::llround(basic));
    row.discount = amount(r, "discount", at + "折扣率");
    row.tax = amount(r, "tax", at + "税率");
    if (row.discount > 100 * kScale) refuse(at + "折扣率不正确");
    if (row.tax > 100 * kScale) refuse(at + "税率不正确");
    row.dsc = amount(r, "dsc", at + "折扣额");
    row.total = amount(r, "total", at + "金额");
    row.tat = amount(r, "tat", at + "税额");
    row.tpt = amount(r, "tpt", at + "价税合计");
    row.integral = amount(r, "integral", at + "积分");
    if (row.total + row.tat != row.tpt) refuse(at + "价税合计与金额、税额不符");
    // Below the price only as far as the row's own discount rate goes (0.01 for rounding).
    if (auto least = lowest_price(db_, row.goods, row.spec, row.cell, *customer)) {
      double floor = unscale(*least) * unscale(row.nums) * (1 - unscale(row.discount) / 100);
      if ((itx ? row.tpt : row.total) + 100 < std::llround(floor * kScale))
        refuse(at + "售价低于商品价格，且超出本行折扣", "warning");
    }
    // the row earns its points by the goods' rate; a request for more gets what it earns
    int64_t earns = std::llround(double(row.tpt) * iro / 100) * 100;
    row.integral = std::min(row.integral, earns);
    earnable += earns;
    const json& serial = member(r, "serial");
    if (!serial.is_null() && !serial.is_array()) refuse(at + "序列号格式不正确");
    if (serial.is_array())
      for (const auto& s : serial) {
        if (!s.is_string() || s.get_ref<const std::string&>().empty() || s.get_ref<const std::string&>().size() > 100)
          refuse(at + "序列号格式不正确");
        if (!serials_seen.insert(s.get<std::string>()).second) refuse("序列号[" + s.get<std::string>() + "]重复");
        row.serial.push_back(s.get<std::string>());
      }
    if (seq) {
      if (row.serial.empty()) refuse(at + "序列号未录入", "warning");
      if (int64_t(row.serial.size()) * kScale != row.nums) refuse(at + "序列号与数量不等", "warning");
    } else if (!row.serial.empty()) {
      refuse(at + "商品未启用序列号");
    }
    row.batch = text_member(r, "batch", 100);
    if (batch && (row.batch.empty() || row.batch == "未录")) refuse(at + "批次号未录入", "warning");
    if (!batch) row.batch.clear();
    row.mfg = text_member(r, "mfg", 20);
    if (pov && !valid_date(row.mfg)) refuse(at + "生产日期未选择", "warning");
    if (!pov) row.mfg.clear();
    row.field = field_record(member(r, "field"), at + "扩展字段");
    row.data = text_member(r, "data", 500);
    row_sum += row.tpt;
    rows.push_back(std::move(row));
  }
  if (row_sum != total) refuse("单据金额与商品合计不符");
  integral = std::min(integral, earnable);
  if (discount > total + cbc) refuse("优惠金额不正确");
  if (actual != total - discount + cbc) refuse("实际金额与单据金额、优惠金额、客承费用不符");

  const json& accounts = member(form, "accounts");
  if (!accounts.is_null() && !accounts.is_array()) refuse("结算账户格式不正确");
  std::vector<Line> lines;
  int64_t paid = 0;
  double iro = sys["fun"].value("iro", 0.01);
  std::set<std::string> single, payments;
  if (accounts.is_array()) {
    if (accounts.size() > 100) refuse("结算账户过多");
    for (const auto& a : accounts) {
      if (!a.is_object()) refuse("结算账户格式不正确");
      Line l;
      l.type = text_member(a, "type", 20);
      if (!pay_names().count(l.type)) refuse("结算方式不正确");
      l.money = amount(a, "money", pay_names().at(l.type) + "金额");
      if (l.money == 0) refuse(pay_names().at(l.type) + "金额不正确");
      if (l.type == "money" || l.type == "integral") {
        if (!*customer) refuse("未选择客户，不可使用客户" + pay_names().at(l.type));
        if (!single.insert(l.type).second) refuse("客户" + pay_names().at(l.type) + "重复");
      }
      if (l.type == "integral") {
        l.integral = amount(a, "integral", "积分数量");
        // the points spent must be worth the money they pay
        double want = std::round(unscale(l.money) / iro * 100) / 100;
        if (iro <= 0 || std::fabs(unscale(l.integral) - want) > 0.011) refuse("积分抵扣金额不正确");
      } else if (l.type != "money") {
        auto acc = parse_id(member(a, "account"));
        if (!acc || !*acc || !db_.scalar("SELECT id FROM account WHERE id = ?", *acc)) refuse("结算账户不存在");
        l.account = *acc;
      }
      l.number = text_member(a, "number", 64);
      if (l.type == "wechat" || l.type == "alipay") {
        auto p = db_.prepare("SELECT money, state, retail FROM payment WHERE number = ? AND service = ?");
        p.args(l.number, l.type);
        if (!p.step() || p.i64(1) != 1) refuse(pay_names().at(l.type) + "支付单[" + l.number + "]未支付");
        if (p.i64(0) != l.money) refuse(pay_names().at(l.type) + "支付单[" + l.number + "]金额不符");
        if (!p.null(2) && p.i64(2) != *id) refuse(pay_names().at(l.type) + "支付单[" + l.number + "]已被使用");
        // once in this document too
        if (!payments.insert(l.type + " " + l.number).second)
          refuse(pay_names().at(l.type) + "支付单[" + l.number + "]重复");
      }
      paid += l.money;
      lines.push_back(std::move(l));
    }
  }
  if (paid != money) refuse("收款金额与结算账户合计不符");
  if (money < actual) refuse("收款金额与实际金额不符", "warning");

  Transaction tx(db_);
  int64_t frame = db_.scalar("SELECT frame FROM user WHERE id = ?", c.user).value_or(0);
  int64_t doc = *id;
  auto null_or = [](Stmt& s, int i, int64_t v) {
    if (v) s.bind(i, v); else s.bind(i, nullptr);
  };
  if (doc) {
    auto ex = db_.scalar("SELECT examine FROM retail WHERE id = ?", doc);
    if (!ex) refuse("单据不存在");
    if (*ex) refuse("单据已审核，不可修改", "warning");
    db_.run("DELETE FROM retail_row WHERE pid = ?", doc);
    db_.run("DELETE FROM retail_account WHERE pid = ?", doc);
    db_.run("UPDATE payment SET retail = NULL WHERE retail = ?", doc);
    auto up = db_.prepare(
        "UPDATE retail SET time=?, customer=?, user=?, person=?, frame=?, total=?, discount=?, cbc=?, actual=?, "
        "money=?, integral=?, field=?, data=? WHERE id=?");
    up.bind(1, time);
    null_or(up, 2, *customer);
    up.bind(3, c.user);
    null_or(up, 4, *person);
    up.bind(5, frame).bind(6, total).bind(7, discount).bind(8, cbc).bind(9, actual).bind(10, money);
    up.bind(11, integral).bind(12, field.dump()).bind(13, data).bind(14, doc);
    up.run();
  } else {
    std::string prefix = "LS" + time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2);
    // by value: as text, 10000 would sort before 9999
    int64_t seqno = db_.scalar("SELECT MAX(CAST(substr(number, ?) AS INTEGER)) FROM retail WHERE number LIKE ? "
                               "ESCAPE '\\'", int64_t(prefix.size() + 1), like_pattern(prefix).substr(1))
                        .value_or(0) + 1;
    std::string num = std::to_string(seqno);
    std::string number = prefix + std::string(num.size() < 4 ? 4 - num.size() : 0, '0') + num;
    auto ins = db_.prepare(
        "INSERT INTO retail(number, time, created, customer, user, person, frame, total, discount, cbc, actual, "
        "money, integral, field, data) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    ins.bind(1, number).bind(2, time).bind(3, now_text());
    null_or(ins, 4, *customer);
    ins.bind(5, c.user);
    null_or(ins, 6, *person);
    ins.bind(7, frame).bind(8, total).bind(9, discount).bind(10, cbc).bind(11, actual).bind(12, money);
    ins.bind(13, integral).bind(14, field.dump()).bind(15, data);
    ins.run();
    doc = db_.last_id();
  }
  auto ir = db_.prepare(
      "INSERT INTO retail_row(pid, goods, spec, cell, warehouse, price, tpe, nums, basic, serial, batch, mfg, "
      "discount, dsc, total, tax, tat, tpt, integral, field, data) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  for (const auto& r : rows) {
    ir.args(doc, r.goods, r.spec, r.cell, r.warehouse, r.price, r.tpe, r.nums, r.basic, json(r.serial).dump(),
            r.batch, r.mfg, r.discount, r.dsc, r.total, r.tax, r.tat, r.tpt, r.integral, r.field.dump(), r.data);
    ir.run();
    ir.reset();
  }
  auto ia = db_.prepare("INSERT INTO retail_account(pid, type, account, money, number, integral) VALUES (?,?,?,?,?,?)");
  for (const auto& l : lines) {
    ia.bind(1, doc).bind(2, l.type);
    null_or(ia, 3, l.account);
    ia.bind(4, l.money).bind(5, l.number).bind(6, l.integral);
    ia.run();
    ia.reset();
    if (l.type == "wechat" || l.type == "alipay") db_.run("UPDATE payment SET retail = ? WHERE number = ?", doc, l.number);
  }
  tx.commit();
  return doc;
}

json Api::retail_examine(Ctx& c) {
  const json& ids = member(c.body, "id");
  if (!ids.is_array() || ids.empty() || ids.size() > 100) refuse("参数[id]不正确");
  Transaction tx(db_);
  for (const auto& v : ids) {
    auto id = parse_id(v);
    if (!id || !*id) refuse("参数[id]不正确");
    auto d = db_.prepare("SELECT number, examine, customer, integral FROM retail WHERE id = ?");
    d.args(*id);
    if (!d.step()) refuse("单据不存在");
    std::string number = d.text(0);
    if (d.i64(1)) refuse("单据[" + number + "]已审核，不可重复审核", "warning");
    int64_t customer = d.null(2) ? 0 : d.i64(2), earned = d.i64(3);

    // stock: all rows of one goods, specification and warehouse together
    std::map<std::tuple<int64_t, int64_t, int64_t>, int64_t> need;
    auto rows = db_.prepare("SELECT goods, spec, warehouse, basic, serial FROM retail_row WHERE pid = ? ORDER BY id");
    rows.args(*id);
    std::vector<std::tuple<int64_t, int64_t, std::string>> serials;  // goods, warehouse, code
    while (rows.step()) {
      int64_t& total = need[{rows.i64(0), rows.i64(1), rows.i64(2)}];
      if (__builtin_add_overflow(total, rows.i64(3), &total)) refuse("单据[" + number + "]商品数量过大");
      for (const auto& s : json::parse(rows.text(4))) serials.emplace_back(rows.i64(0), rows.i64(2), s.get<std::string>());
    }
    for (const auto& [key, qty] : need) {
      auto [goods, spec, wh] = key;
      int64_t have = db_.scalar("SELECT nums FROM stock WHERE goods = ? AND spec = ? AND warehouse = ?", goods, spec, wh)
                         .value_or(0);
      if (have < qty) {
        auto n = db_.prepare(
            "SELECT g.name, COALESCE(sp.name, ''), w.name FROM goods g LEFT JOIN spec sp ON sp.id = ? "
            "JOIN warehouse w ON w.id = ? WHERE g.id = ?");
        n.args(spec, wh, goods);
        n.step();
        std::string name = n.text(0) + (n.text(1).empty() ? "" : "|" + n.text(1));
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", unscale(have));
        refuse("商品[" + name + "]在[" + n.text(2) + "]库存不足，当前库存" + buf, "warning");
      }
    }
    for (const auto& [goods, wh, code] : serials) {
      auto s = db_.prepare("SELECT goods, warehouse, state FROM serial WHERE code = ?");
      s.args(code);
      if (!s.step() || s.i64(0) != goods) refuse("序列号[" + code + "]不存在", "warning");
      if (s.i64(2) != 0) refuse("序列号[" + code + "]已售出", "warning");
      if (s.i64(1) != wh) refuse("序列号[" + code + "]不在所选仓库", "warning");
    }
    int64_t use_money = db_.scalar("SELECT SUM(money) FROM retail_account WHERE pid = ? AND type = 'money'", *id).value_or(0);
    int64_t use_points =
        db_.scalar("SELECT SUM(integral) FROM retail_account WHERE pid = ? AND type = 'integral'", *id).value_or(0);
    if (customer) {
      auto cu = db_.prepare("SELECT money, integral FROM customer WHERE id = ?");
      cu.args(customer);
      if (!cu.step()) refuse("客户不存在");
      if (use_money > cu.i64(0)) refuse("客户余额不足", "warning");
      if (use_points > cu.i64(1)) refuse("客户积分不足", "warning");
      db_.run("UPDATE customer SET money = money - ?, integral = integral - ? + ? WHERE id = ?", use_money,
              use_points, earned, customer);
    } else if (use_money || use_points) {
      refuse("未选择客户，不可使用客户余额或积分");
    }
    for (const auto& [key, qty] : need) {
      auto [goods, spec, wh] = key;
      db_.run("UPDATE stock SET nums = nums - ? WHERE goods = ? AND spec = ? AND warehouse = ?", qty, goods, spec, wh);
    }
    for (const auto& [goods, wh, code] : serials) db_.run("UPDATE serial SET state = 1, retail = ? WHERE code = ?", *id, code);
    db_.run("UPDATE retail SET examine = 1 WHERE id = ?", *id);
  }
  tx.commit();
  return nullptr;
}

json Api::retail_record(Ctx& c) {
  int64_t id = query_int(c.req, "id", 1, INT64_MAX, std::nullopt);
  auto d = db_.prepare(
      "SELECT r.id, r.number, r.created, COALESCE(cu.name, ''), COALESCE(p.name, ''), u.name, r.total, r.discount, "
      "r.actual, r.money, r.integral, r.examine, r.data, "
      "COALESCE((SELECT w.name FROM retail_row rr JOIN warehouse w ON w.id = rr.warehouse WHERE rr.pid = r.id "
      "ORDER BY rr.id LIMIT 1), ''), r.cbc FROM retail r JOIN user u ON u.id = r.user "
      "LEFT JOIN customer cu ON cu.id = r.customer LEFT JOIN person p ON p.id = r.person WHERE r.id = ?");
  d.args(id);
  if (!d.step()) refuse("单据不存在");
  int64_t actual = d.i64(8), money = d.i64(9);
  json out = {{"id", d.i64(0)},          {"number", d.text(1)},     {"time", d.text(2)},
              {"customer", d.text(3)},   {"people", d.text(4)},     {"user", d.text(5)},
              {"warehouse", d.text(13)}, {"total", unscale(d.i64(6))}, {"discount", unscale(d.i64(7))},
              {"cbc", unscale(d.i64(14))}, {"actual", unscale(actual)}, {"money", unscale(money)},
              {"change", unscale(std::max<int64_t>(0, money - actual))}, {"points", unscale(d.i64(10))},
              {"state", d.i64(11) ? "已审核" : "未审核"}, {"data", d.text(12)}};
  json accounts = json::array();
  auto a = db_.prepare("SELECT type, money FROM retail_account WHERE pid = ? ORDER BY id");
  a.args(id);
  while (a.step()) {
    auto it = pay_names().find(a.text(0));
    accounts.push_back({{"name", it == pay_names().end() ? a.text(0) : it->second}, {"money", unscale(a.i64(1))}});
  }
  out["accounts"] = accounts;
  // Receipts show what the customer pays: tax-inclusive unit price and price-tax total.
  json rows = json::array();
  auto r = db_.prepare(
      "SELECT g.name, COALESCE(sp.name, g.mdl), COALESCE(ce.name, g.unit), rr.nums, rr.tpe, rr.discount, rr.tpt, "
      "rr.serial FROM retail_row rr JOIN goods g ON g.id = rr.goods LEFT JOIN spec sp ON sp.id = rr.spec "
      "LEFT JOIN cell ce ON ce.id = rr.cell WHERE rr.pid = ? ORDER BY rr.id");
  r.args(id);
  while (r.step()) {
    std::string serial;
    for (const auto& s : json::parse(r.text(7))) serial += (serial.empty() ? "" : ",") + s.get<std::string>();
    rows.push_back({{"name", r.text(0)}, {"spec", r.text(1)}, {"unit", r.text(2)}, {"nums", unscale(r.i64(3))},
                    {"price", unscale(r.i64(4))}, {"discount", unscale(r.i64(5))}, {"total", unscale(r.i64(6))},
                    {"serial", serial}});
  }
  out["rows"] = rows;
  return out;
}

json Api::retail_list(Ctx& c) {
  ListQuery q{.select = "r.id, r.number, r.created, COALESCE(cu.name, ''), u.name, r.total, r.actual, r.money, "
                        "r.examine",
              .from = " FROM retail r JOIN user u ON u.id = r.user LEFT JOIN customer cu ON cu.id = r.customer",
              .order = "r.id DESC", .ids = {},
              .match = " AND (r.number LIKE ? ESCAPE '\\' OR COALESCE(cu.name, '') LIKE ? ESCAPE '\\')",
              .match_binds = 2};
  return list_page(db_, q, c.req, 1000, [](const Stmt& s) {
    return json{{"id", s.i64(0)}, {"number", s.text(1)}, {"time", s.text(2)}, {"customer", s.text(3)},
                {"user", s.text(4)}, {"total", unscale(s.i64(5))}, {"actual", unscale(s.i64(6))},
                {"money", unscale(s.i64(7))}, {"state", s.i64(8) ? "已审核" : "未审核"}};
  });
}

json Api::sheet_record(Ctx& c) {
  auto key = query_value(c.req, "key");
  if (!key || key->empty() || key->size() > 50) refuse("参数[key]不正确");
  json out = json::array();
  auto s = db_.prepare("SELECT id, name, template, source FROM template WHERE key = ? ORDER BY id");
  s.args(*key);
  while (s.step())
    out.push_back({{"id", s.i64(0)}, {"name", s.text(1)}, {"template", s.text(2)}, {"source", json::parse(s.text(3))}});
  return out;
}

json Api::sheet_shop(Ctx&) { return setting("shop"); }

}  // namespace orvelin::bo
