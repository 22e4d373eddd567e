#include <cmath>
#include <set>

#include "api.h"

namespace orvelin::bo {

namespace {

// The most of one row, in its unit and in base units: more is a typing or
// scanning slip, and the stock sums stay far from overflowing.
constexpr int64_t kMaxRowQuantity = 1000000, kMaxRowBase = 100000000;

int64_t amount(const json& obj, const char* name, const std::string& what, bool allow_negative = false) {
  auto v = parseScaled(member(obj, name));
  if (!v || (!allow_negative && *v < 0)) refuse(what + "不正确");
  return *v;
}

const std::map<std::string, std::string>& payNames() {
  static const std::map<std::string, std::string> m = {
      {"cash", "现金"}, {"wechat", "微信"}, {"alipay", "支付宝"}, {"bank", "网银"},
      {"other", "三方"}, {"money", "余额"},  {"integral", "积分"}};
  return m;
}

json fieldRecord(const json& v, const std::string& what) {
  if (!v.is_null() && !v.is_object()) refuse(what + "格式不正确");
  json out = json::object();
  for (const char* k : {"a", "b", "c", "d", "e"}) out[k] = textMember(v, k, 200);
  return out;
}

// The least a unit of this goods, specification and unit sells for to this
// customer: the list price, the customer's grade price or the customer's own
// price; nullopt when the goods has no price for that choice.
std::optional<int64_t> lowestPrice(Db& db, int64_t goods, int64_t spec, int64_t cell, int64_t customer) {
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

// The document's own fields, from the request's `form`.
struct Head {
  int64_t id = 0, customer = 0, person = 0;
  std::string time;
  int64_t total = 0, discount = 0, cbc = 0, actual = 0, money = 0, integral = 0;
  std::string data;
  json field;
};

struct Row {
  int64_t goods, spec, cell, warehouse, price, tpe, nums, basic, discount, dsc, total, tax, tat, tpt, integral;
  std::vector<std::string> serial;
  std::string batch, mfg, data;
  json field;
};

// What a goods asks of its rows: serial numbers, a batch, a production date,
// and the rate at which it earns points.
struct GoodsRules {
  bool seq = false, batch = false, pov = false;
  double iro = 0;
};

struct Rows {
  std::vector<Row> list;
  int64_t sum = 0;       // of the rows' price-tax totals
  int64_t earnable = 0;  // the points the rows earn at most
};

struct Line {
  std::string type;
  int64_t account = 0, money = 0, integral = 0;
  std::string number;
};

void checkRequestShape(const json& form, const json& info, const json& cost) {
  if (!form.is_object()) refuse("单据数据格式不正确");
  if (!info.is_array()) refuse("商品数据格式不正确");
  if (!cost.is_null() && !cost.is_array()) refuse("费用数据格式不正确");
  if (info.empty()) refuse("商品数据不可为空", "warning");
  if (info.size() > 1000) refuse("商品行数过多");
}

Head readHead(Db& db, const json& form) {
  Head h;
  auto id = parseId(member(form, "id"));
  if (!id) refuse("单据ID不正确");
  h.id = *id;
  auto customer = parseId(member(form, "customer"));
  if (!customer) refuse("客户不正确");
  if (*customer && !db.scalar("SELECT id FROM customer WHERE id = ?", *customer)) refuse("客户不存在");
  h.customer = *customer;
  auto person = parseId(member(form, "person"));
  if (!person) refuse("关联人员不正确");
  if (*person && !db.scalar("SELECT id FROM person WHERE id = ?", *person)) refuse("关联人员不存在");
  h.person = *person;
  h.time = textMember(form, "time", 20);
  if (h.time.empty()) h.time = today();
  if (!validDate(h.time)) refuse("单据日期不正确");
  // the stock and the customer's account change today, so the document is today's
  if (h.time != today()) refuse("单据日期必须是今天（" + today() + "）", "warning");
  h.total = amount(form, "total", "单据金额");
  h.discount = amount(form, "discount", "优惠金额");
  h.cbc = amount(form, "cbc", "客承费用");
  h.actual = amount(form, "actual", "实际金额");
  h.money = amount(form, "money", "收款金额");
  h.integral = amount(form, "integral", "单据积分");
  h.data = textMember(form, "data", 500);
  h.field = fieldRecord(member(form, "field"), "扩展字段");
  return h;
}

// The goods, specification, unit and warehouse of a row exist and belong
// together; returns what the goods asks of the row, and the unit's factor to
// base units in `factor`.
GoodsRules readRowGoods(Db& db, const json& r, const std::string& at, Row& row, double& factor) {
  auto goods = parseId(member(r, "goods"));
  if (!goods || *goods == 0) refuse(at + "商品不正确");
  auto g = db.prepare("SELECT seq, batch, pov, name, iro FROM goods WHERE id = ?");
  g.args(*goods);
  if (!g.step()) refuse(at + "商品不存在");
  GoodsRules rules{g.i64(0) != 0, g.i64(1) != 0, g.i64(2) != 0, g.dbl(4)};
  row.goods = *goods;
  auto spec = parseId(member(r, "spec")), cell = parseId(member(r, "cell")), wh = parseId(member(r, "warehouse"));
  if (!spec || !cell || !wh) refuse(at + "数据格式不正确");
  bool has_specs = db.scalar("SELECT COUNT(*) FROM spec WHERE goods = ?", *goods).value_or(0) > 0;
  if (has_specs && *spec == 0) refuse(at + "规格型号未选择", "warning");
  if (*spec && !db.scalar("SELECT id FROM spec WHERE id = ? AND goods = ?", *spec, *goods))
    refuse(at + "规格型号不正确");
  bool has_cells = db.scalar("SELECT COUNT(*) FROM cell WHERE goods = ?", *goods).value_or(0) > 0;
  if (has_cells && *cell == 0) refuse(at + "计量单位未选择", "warning");
  factor = 1;
  if (*cell) {
    auto ce = db.prepare("SELECT nums FROM cell WHERE id = ? AND goods = ?");
    ce.args(*cell, *goods);
    if (!ce.step()) refuse(at + "计量单位不正确");
    factor = ce.dbl(0);
  }
  if (*wh == 0) refuse(at + "仓库未选择", "warning");
  if (!db.scalar("SELECT id FROM warehouse WHERE id = ?", *wh)) refuse(at + "仓库不存在");
  row.spec = *spec;
  row.cell = *cell;
  row.warehouse = *wh;
  return rules;
}

// The row's quantity within bounds, its rates at most 100 %, and its
// price-tax total the sum of its amount and tax.
void readRowAmounts(const json& r, const std::string& at, double factor, Row& row) {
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
}

// Below the price only as far as the row's own discount rate goes (0.01 for rounding).
void refuseBelowLeastPrice(Db& db, const Row& row, int64_t customer, bool itx, const std::string& at) {
  auto least = lowestPrice(db, row.goods, row.spec, row.cell, customer);
  if (!least) return;
  double floor = unscale(*least) * unscale(row.nums) * (1 - unscale(row.discount) / 100);
  if ((itx ? row.tpt : row.total) + 100 < std::llround(floor * kScale))
    refuse(at + "售价低于商品价格，且超出本行折扣", "warning");
}

// The row earns its points by the goods' rate; a request for more gets what
// it earns. Returns what it earns.
int64_t capRowPoints(Row& row, double goods_iro) {
  int64_t earns = std::llround(double(row.tpt) * goods_iro / 100) * 100;
  row.integral = std::min(row.integral, earns);
  return earns;
}

// Serial numbers (once in the whole document), batch and production date,
// each exactly where the goods asks for it.
void readRowTracking(const json& r, const std::string& at, const GoodsRules& goods,
                       std::set<std::string>& serials_seen, Row& row) {
  const json& serial = member(r, "serial");
  if (!serial.is_null() && !serial.is_array()) refuse(at + "序列号格式不正确");
  if (serial.is_array())
    for (const auto& s : serial) {
      if (!s.is_string() || s.get_ref<const std::string&>().empty() || s.get_ref<const std::string&>().size() > 100)
        refuse(at + "序列号格式不正确");
      if (!serials_seen.insert(s.get<std::string>()).second) refuse("序列号[" + s.get<std::string>() + "]重复");
      row.serial.push_back(s.get<std::string>());
    }
  if (goods.seq) {
    if (row.serial.empty()) refuse(at + "序列号未录入", "warning");
    if (int64_t(row.serial.size()) * kScale != row.nums) refuse(at + "序列号与数量不等", "warning");
  } else if (!row.serial.empty()) {
    refuse(at + "商品未启用序列号");
  }
  row.batch = textMember(r, "batch", 100);
  if (goods.batch && (row.batch.empty() || row.batch == "未录")) refuse(at + "批次号未录入", "warning");
  if (!goods.batch) row.batch.clear();
  row.mfg = textMember(r, "mfg", 20);
  if (goods.pov && !validDate(row.mfg)) refuse(at + "生产日期未选择", "warning");
  if (!goods.pov) row.mfg.clear();
}

// Each row is refused with its number at the first rule it breaks, in the
// order: goods, amounts, price floor, tracking. itx: prices include tax, so
// the price floor holds for the price-tax total.
Rows readRows(Db& db, const json& info, int64_t customer, bool itx) {
  Rows rows;
  std::set<std::string> serials_seen;
  for (size_t n = 0; n < info.size(); ++n) {
    const json& r = info[n];
    std::string at = "表格第" + std::to_string(n + 1) + "行";
    if (!r.is_object()) refuse(at + "数据格式不正确");
    Row row{};
    double factor = 1;
    GoodsRules goods = readRowGoods(db, r, at, row, factor);
    readRowAmounts(r, at, factor, row);
    refuseBelowLeastPrice(db, row, customer, itx, at);
    rows.earnable += capRowPoints(row, goods.iro);
    readRowTracking(r, at, goods, serials_seen, row);
    row.field = fieldRecord(member(r, "field"), at + "扩展字段");
    row.data = textMember(r, "data", 500);
    rows.sum += row.tpt;
    rows.list.push_back(std::move(row));
  }
  return rows;
}

// The document's amounts agree with its rows: the total is the rows' sum,
// the points at most what the rows earn, and the actual amount is the total
// less the discount plus the fees the customer bears.
void checkDocumentSums(Head& head, const Rows& rows) {
  if (rows.sum != head.total) refuse("单据金额与商品合计不符");
  head.integral = std::min(head.integral, rows.earnable);
  if (head.discount > head.total + head.cbc) refuse("优惠金额不正确");
  if (head.actual != head.total - head.discount + head.cbc) refuse("实际金额与单据金额、优惠金额、客承费用不符");
}

// The points spent must be worth the money they pay.
void checkPointsPayment(const json& a, double iro, Line& l) {
  l.integral = amount(a, "integral", "积分数量");
  double want = std::round(unscale(l.money) / iro * 100) / 100;
  if (iro <= 0 || std::fabs(unscale(l.integral) - want) > 0.011) refuse("积分抵扣金额不正确");
}

// A WeChat Pay or Alipay line names a paid charge of the same amount that no
// other document has booked, once in this document too.
void checkWalletPayment(Db& db, int64_t doc, const Line& l, std::set<std::string>& payments) {
  const std::string& name = payNames().at(l.type);
  auto p = db.prepare("SELECT money, state, retail FROM payment WHERE number = ? AND service = ?");
  p.args(l.number, l.type);
  if (!p.step() || p.i64(1) != 1) refuse(name + "支付单[" + l.number + "]未支付");
  if (p.i64(0) != l.money) refuse(name + "支付单[" + l.number + "]金额不符");
  if (!p.null(2) && p.i64(2) != doc) refuse(name + "支付单[" + l.number + "]已被使用");
  if (!payments.insert(l.type + " " + l.number).second) refuse(name + "支付单[" + l.number + "]重复");
}

// The settlement lines: known kinds, a customer's balance and points once
// each and only with a customer, an existing account for the others.
// fun: the shop's settings, whose `iro` is the money one point is worth.
std::vector<Line> readPayments(Db& db, const json& form, const Head& head, json& fun) {
  const json& accounts = member(form, "accounts");
  if (!accounts.is_null() && !accounts.is_array()) refuse("结算账户格式不正确");
  std::vector<Line> lines;
  double iro = fun.value("iro", 0.01);
  if (!accounts.is_array()) return lines;
  if (accounts.size() > 100) refuse("结算账户过多");
  std::set<std::string> single, payments;
  for (const auto& a : accounts) {
    if (!a.is_object()) refuse("结算账户格式不正确");
    Line l;
    l.type = textMember(a, "type", 20);
    if (!payNames().count(l.type)) refuse("结算方式不正确");
    l.money = amount(a, "money", payNames().at(l.type) + "金额");
    if (l.money == 0) refuse(payNames().at(l.type) + "金额不正确");
    if (l.type == "money" || l.type == "integral") {
      if (!head.customer) refuse("未选择客户，不可使用客户" + payNames().at(l.type));
      if (!single.insert(l.type).second) refuse("客户" + payNames().at(l.type) + "重复");
    }
    if (l.type == "integral") {
      checkPointsPayment(a, iro, l);
    } else if (l.type != "money") {
      auto acc = parseId(member(a, "account"));
      if (!acc || !*acc || !db.scalar("SELECT id FROM account WHERE id = ?", *acc)) refuse("结算账户不存在");
      l.account = *acc;
    }
    l.number = textMember(a, "number", 64);
    if (l.type == "wechat" || l.type == "alipay") checkWalletPayment(db, head.id, l, payments);
    lines.push_back(std::move(l));
  }
  return lines;
}

// The lines add up to the money received, and that covers the actual amount.
void checkPaymentsCover(const Head& head, const std::vector<Line>& lines) {
  int64_t paid = 0;
  for (const auto& l : lines) paid += l.money;
  if (paid != head.money) refuse("收款金额与结算账户合计不符");
  if (head.money < head.actual) refuse("收款金额与实际金额不符", "warning");
}

void bindOrNull(Stmt& s, int i, int64_t v) {
  if (v) s.bind(i, v); else s.bind(i, nullptr);
}

// The next number of today's documents: LS + date + a running number of at
// least four digits.
std::string nextDocumentNumber(Db& db, const std::string& time) {
  std::string prefix = "LS" + time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2);
  // by value: as text, 10000 would sort before 9999
  int64_t seqno = db.scalar("SELECT MAX(CAST(substr(number, ?) AS INTEGER)) FROM retail WHERE number LIKE ? "
                            "ESCAPE '\\'", int64_t(prefix.size() + 1), likePattern(prefix).substr(1))
                      .value_or(0) + 1;
  std::string num = std::to_string(seqno);
  return prefix + std::string(num.size() < 4 ? 4 - num.size() : 0, '0') + num;
}

// A document saved before is written over while nobody has examined it; its
// rows, lines and booked charges go and come again below. Returns the id.
int64_t writeHead(Db& db, const Head& h, int64_t user) {
  int64_t frame = db.scalar("SELECT frame FROM user WHERE id = ?", user).value_or(0);
  if (h.id) {
    auto ex = db.scalar("SELECT examine FROM retail WHERE id = ?", h.id);
    if (!ex) refuse("单据不存在");
    if (*ex) refuse("单据已审核，不可修改", "warning");
    db.run("DELETE FROM retail_row WHERE pid = ?", h.id);
    db.run("DELETE FROM retail_account WHERE pid = ?", h.id);
    db.run("UPDATE payment SET retail = NULL WHERE retail = ?", h.id);
    auto up = db.prepare(
        "UPDATE retail SET time=?, customer=?, user=?, person=?, frame=?, total=?, discount=?, cbc=?, actual=?, "
        "money=?, integral=?, field=?, data=? WHERE id=?");
    up.bind(1, h.time);
    bindOrNull(up, 2, h.customer);
    up.bind(3, user);
    bindOrNull(up, 4, h.person);
    up.bind(5, frame).bind(6, h.total).bind(7, h.discount).bind(8, h.cbc).bind(9, h.actual).bind(10, h.money);
    up.bind(11, h.integral).bind(12, h.field.dump()).bind(13, h.data).bind(14, h.id);
    up.run();
    return h.id;
  }
  auto ins = db.prepare(
      "INSERT INTO retail(number, time, created, customer, user, person, frame, total, discount, cbc, actual, "
      "money, integral, field, data) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  ins.bind(1, nextDocumentNumber(db, h.time)).bind(2, h.time).bind(3, nowText());
  bindOrNull(ins, 4, h.customer);
  ins.bind(5, user);
  bindOrNull(ins, 6, h.person);
  ins.bind(7, frame).bind(8, h.total).bind(9, h.discount).bind(10, h.cbc).bind(11, h.actual).bind(12, h.money);
  ins.bind(13, h.integral).bind(14, h.field.dump()).bind(15, h.data);
  ins.run();
  return db.lastId();
}

void writeRows(Db& db, int64_t doc, const std::vector<Row>& rows) {
  auto ir = db.prepare(
      "INSERT INTO retail_row(pid, goods, spec, cell, warehouse, price, tpe, nums, basic, serial, batch, mfg, "
      "discount, dsc, total, tax, tat, tpt, integral, field, data) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  for (const auto& r : rows) {
    ir.args(doc, r.goods, r.spec, r.cell, r.warehouse, r.price, r.tpe, r.nums, r.basic, json(r.serial).dump(),
            r.batch, r.mfg, r.discount, r.dsc, r.total, r.tax, r.tat, r.tpt, r.integral, r.field.dump(), r.data);
    ir.run();
    ir.reset();
  }
}

// The lines, and the wallet charges they book to this document.
void writePayments(Db& db, int64_t doc, const std::vector<Line>& lines) {
  auto ia = db.prepare("INSERT INTO retail_account(pid, type, account, money, number, integral) VALUES (?,?,?,?,?,?)");
  for (const auto& l : lines) {
    ia.bind(1, doc).bind(2, l.type);
    bindOrNull(ia, 3, l.account);
    ia.bind(4, l.money).bind(5, l.number).bind(6, l.integral);
    ia.run();
    ia.reset();
    if (l.type == "wechat" || l.type == "alipay") db.run("UPDATE payment SET retail = ? WHERE number = ?", doc, l.number);
  }
}

}  // namespace

// The request is checked in this order before anything is written: its
// shape, the document's fields, each row, the sums, the payments. The
// document, its rows and its lines then go in one transaction, in which a
// document saved before must still be there and unexamined.
json Api::retailSave(Ctx& c) {
  const json& form = member(c.body, "form");
  const json& info = member(c.body, "info");
  checkRequestShape(form, info, member(c.body, "cost"));
  Head head = readHead(db_, form);
  json sys = setting("sys");
  Rows rows = readRows(db_, info, head.customer, sys["fun"].value("itx", true));
  checkDocumentSums(head, rows);
  std::vector<Line> lines = readPayments(db_, form, head, sys["fun"]);
  checkPaymentsCover(head, lines);

  Transaction tx(db_);
  int64_t doc = writeHead(db_, head, c.user);
  writeRows(db_, doc, rows.list);
  writePayments(db_, doc, lines);
  tx.commit();
  return doc;
}

json Api::retailExamine(Ctx& c) {
  const json& ids = member(c.body, "id");
  if (!ids.is_array() || ids.empty() || ids.size() > 100) refuse("参数[id]不正确");
  Transaction tx(db_);
  for (const auto& v : ids) {
    auto id = parseId(v);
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

json Api::retailRecord(Ctx& c) {
  int64_t id = queryInt(c.req, "id", 1, INT64_MAX, std::nullopt);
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
    auto it = payNames().find(a.text(0));
    accounts.push_back({{"name", it == payNames().end() ? a.text(0) : it->second}, {"money", unscale(a.i64(1))}});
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

json Api::retailList(Ctx& c) {
  ListQuery q{.select = "r.id, r.number, r.created, COALESCE(cu.name, ''), u.name, r.total, r.actual, r.money, "
                        "r.examine",
              .from = " FROM retail r JOIN user u ON u.id = r.user LEFT JOIN customer cu ON cu.id = r.customer",
              .order = "r.id DESC", .ids = {},
              .match = " AND (r.number LIKE ? ESCAPE '\\' OR COALESCE(cu.name, '') LIKE ? ESCAPE '\\')",
              .match_binds = 2};
  return listPage(db_, q, c.req, 1000, [](const Stmt& s) {
    return json{{"id", s.i64(0)}, {"number", s.text(1)}, {"time", s.text(2)}, {"customer", s.text(3)},
                {"user", s.text(4)}, {"total", unscale(s.i64(5))}, {"actual", unscale(s.i64(6))},
                {"money", unscale(s.i64(7))}, {"state", s.i64(8) ? "已审核" : "未审核"}};
  });
}

json Api::sheetRecord(Ctx& c) {
  auto key = queryValue(c.req, "key");
  if (!key || key->empty() || key->size() > 50) refuse("参数[key]不正确");
  json out = json::array();
  auto s = db_.prepare("SELECT id, name, template, source FROM template WHERE key = ? ORDER BY id");
  s.args(*key);
  while (s.step())
    out.push_back({{"id", s.i64(0)}, {"name", s.text(1)}, {"template", s.text(2)}, {"source", json::parse(s.text(3))}});
  return out;
}

json Api::sheetShop(Ctx&) { return setting("shop"); }

}  // namespace orvelin::bo
