#include <cmath>

#include "api.h"

namespace orvelin::bo {

namespace {

json idOrEmpty(const Stmt& s, int col) { return s.null(col) || s.i64(col) == 0 ? json("") : json(s.i64(col)); }
json refOrEmpty(const Stmt& s, int id_col, int name_col) {
  if (s.null(id_col) || s.i64(id_col) == 0) return json::object();
  return {{"id", s.i64(id_col)}, {"name", s.text(name_col)}};
}

// Search texts match name, number, goods barcode and price-line barcodes.
const char* kGoodsMatch =
    " AND (g.name LIKE ? ESCAPE '\\' OR g.number LIKE ? ESCAPE '\\' OR g.code LIKE ? ESCAPE '\\'"
    " OR EXISTS (SELECT 1 FROM price p WHERE p.goods = g.id AND p.code LIKE ? ESCAPE '\\'))";

}  // namespace

json Api::goodsRecord(int64_t id) {
  auto s = db_.prepare(
      "SELECT g.id, g.name, g.img, g.number, g.code, g.category, c.name, g.brand, b.name, g.mdl, g.unit, g.retail, "
      "g.tax, g.iro, g.seq, g.batch, g.pov, g.qgp, g.warehouse, w.name, g.data FROM goods g "
      "JOIN category c ON c.id = g.category LEFT JOIN brand b ON b.id = g.brand "
      "LEFT JOIN warehouse w ON w.id = g.warehouse WHERE g.id = ?");
  s.args(id);
  if (!s.step()) return nullptr;
  json g = {{"id", s.i64(0)},       {"name", s.text(1)},   {"img", s.text(2)},      {"number", s.text(3)},
            {"code", s.text(4)},    {"category", s.i64(5)}, {"category_data", {{"id", s.i64(5)}, {"name", s.text(6)}}},
            {"brand", idOrEmpty(s, 7)}, {"brand_data", refOrEmpty(s, 7, 8)}, {"mdl", s.text(9)},
            {"retail", unscale(s.i64(11))}, {"tax", s.dbl(12)}, {"iro", s.dbl(13)}, {"seq", s.i64(14) != 0},
            {"batch", s.i64(15) != 0}, {"pov", s.i64(16) != 0}, {"qgp", s.i64(17)},
            {"warehouse", idOrEmpty(s, 18)}, {"warehouse_data", refOrEmpty(s, 18, 19)}, {"data", s.text(20)}};
  std::string unit = s.text(10);
  json specs = json::array(), cells = json::array(), prices = json::array(), levels = json::array();
  auto sp = db_.prepare("SELECT id, name FROM spec WHERE goods = ? ORDER BY id");
  sp.args(id);
  while (sp.step()) specs.push_back({{"id", sp.i64(0)}, {"name", sp.text(1)}});
  auto ce = db_.prepare("SELECT id, name, nums FROM cell WHERE goods = ? ORDER BY id");
  ce.args(id);
  while (ce.step()) cells.push_back({{"id", ce.i64(0)}, {"name", ce.text(1)}, {"nums", ce.dbl(2)}});
  auto pr = db_.prepare("SELECT spec, cell, retail, code FROM price WHERE goods = ? ORDER BY id");
  pr.args(id);
  while (pr.step())
    prices.push_back({{"spec", idOrEmpty(pr, 0)}, {"cell", idOrEmpty(pr, 1)}, {"retail", unscale(pr.i64(2))},
                      {"code", pr.text(3)}});
  auto lv = db_.prepare("SELECT grade, dre FROM level WHERE goods = ? ORDER BY dre");
  lv.args(id);
  while (lv.step()) levels.push_back({{"grade", lv.text(0)}, {"dre", lv.dbl(1)}});
  g["st"] = !specs.empty();
  g["spec_list"] = specs;
  g["spec_data"] = specs.empty() ? json::object() : specs[0];
  g["ut"] = !cells.empty();
  g["cell_list"] = cells;
  g["unit"] = cells.empty() ? json(unit) : json("");
  g["unit_data"] = cells.empty() && !unit.empty() ? json{{"name", unit}} : json::object();
  g["price_data"] = prices;
  g["level_data"] = levels;
  return g;
}

json Api::goodsList(Ctx& c) {
  auto category = queryId(c.req, "categorys");
  if (!category) refuse("参数[categorys]不正确");
  std::string order = queryValue(c.req, "order").value_or("default");
  static const std::map<std::string, std::string> orders = {
      {"default", "g.id"}, {"", "g.id"}, {"name", "g.name, g.id"}, {"number", "g.number"},
      {"retail", "g.retail, g.id"}, {"retail_desc", "g.retail DESC, g.id"}};
  auto ord = orders.find(order);
  if (ord == orders.end()) refuse("排序方式不正确");
  ListQuery q{"g.id", " FROM goods g",
              " WHERE (? = 0 OR g.category IN (SELECT id FROM category WHERE id = ? OR pid = ?))", ord->second,
              {*category, *category, *category}, kGoodsMatch, 4};
  return listPage(db_, q, c.req, 1000, [this](const Stmt& s) { return goodsRecord(s.i64(0)); });
}

json Api::goodsScan(Ctx& c) {
  std::string value = queryValue(c.req, "value").value_or("");
  if (value.empty()) refuse("请输入商品条码", "warning");
  if (value.size() > 100) refuse("商品条码不正确", "warning");
  int64_t serial = queryInt(c.req, "serial", 0, 1, int64_t(0));

  auto plain_price = [](const json& g) {
    return json{{"spec", ""}, {"cell", ""}, {"retail", g["retail"]}, {"spec_data", json::object()},
                {"cell_data", json::object()}};
  };
  {
    auto s = db_.prepare(
        "SELECT p.goods, p.spec, p.cell, p.retail, p.code, sp.name, ce.name FROM price p "
        "LEFT JOIN spec sp ON sp.id = p.spec LEFT JOIN cell ce ON ce.id = p.cell WHERE p.code = ?");
    s.args(value);
    if (s.step()) {
      json price = {{"spec", idOrEmpty(s, 1)}, {"cell", idOrEmpty(s, 2)}, {"retail", unscale(s.i64(3))},
                    {"code", s.text(4)}, {"spec_data", refOrEmpty(s, 1, 5)}, {"cell_data", refOrEmpty(s, 2, 6)}};
      return {{"goods", goodsRecord(s.i64(0))}, {"price", price}, {"type", "default"}};
    }
  }
  if (auto id = db_.scalar("SELECT id FROM goods WHERE code = ?", value)) {
    json g = goodsRecord(*id);
    return {{"goods", g}, {"price", plain_price(g)}, {"type", "default"}};
  }
  if (serial == 1) {
    auto s = db_.prepare("SELECT goods, state FROM serial WHERE code = ?");
    s.args(value);
    if (s.step()) {
      if (s.i64(1) != 0) refuse("序列号[" + value + "]已售出，不可重复销售", "repeat");
      json g = goodsRecord(s.i64(0));
      return {{"goods", g}, {"price", plain_price(g)}, {"type", "serial"}};
    }
  }
  refuse("未查询到商品信息", "warning");
}

json Api::goodsPrice(Ctx& c) {
  std::string type = queryValue(c.req, "type").value_or("retail");
  if (type != "retail") refuse("参数[type]不正确");
  auto com = queryId(c.req, "com"), goods = queryId(c.req, "goods"), spec = queryId(c.req, "spec"),
       cell = queryId(c.req, "cell");
  int64_t tax = queryInt(c.req, "tax", 0, 1, int64_t(1));
  if (!com) refuse("参数[com]不正确");
  if (!goods || *goods == 0) refuse("参数[goods]不正确");
  if (!spec) refuse("参数[spec]不正确");
  if (!cell) refuse("参数[cell]不正确");
  auto g = db_.prepare("SELECT retail, tax FROM goods WHERE id = ?");
  g.args(*goods);
  if (!g.step()) refuse("商品不存在");
  double rate = g.dbl(1);
  json sys = setting("sys");
  bool itx = sys["fun"].value("itx", true);
  int digit = std::clamp(sys["fun"].value("digit", 2), 0, 4);
  // Stored prices follow the shop's own tax mode; convert when the caller asks for the other.
  auto out = [&](std::optional<int64_t> p) -> json {
    if (!p) return 0;
    double v = unscale(*p);
    if (itx && tax == 0) v = v / (1 + rate / 100);
    if (!itx && tax == 1) v = v * (1 + rate / 100);
    double f = std::pow(10.0, digit);
    return std::round(v * f) / f;
  };
  std::optional<int64_t> retail =
      db_.scalar("SELECT retail FROM price WHERE goods = ? AND spec = ? AND cell = ?", *goods, *spec, *cell);
  bool has_lines = db_.scalar("SELECT COUNT(*) FROM price WHERE goods = ?", *goods).value_or(0) > 0;
  if (!retail && !has_lines && *spec == 0 && *cell == 0) retail = g.i64(0);
  std::optional<int64_t> level, own;
  if (*com != 0) {
    level = db_.scalar(
        "SELECT gp.price FROM grade_price gp JOIN customer cu ON cu.grade = gp.grade "
        "WHERE cu.id = ? AND gp.goods = ? AND gp.spec = ? AND gp.cell = ?",
        *com, *goods, *spec, *cell);
    own = db_.scalar("SELECT price FROM customer_price WHERE customer = ? AND goods = ? AND spec = ? AND cell = ?",
                     *com, *goods, *spec, *cell);
  }
  return {{"retail", out(retail)}, {"level", out(level)}, {"ocog", out(own)}};
}

json Api::stockList(Ctx& c) {
  auto warehouse = queryId(c.req, "warehouse");
  if (!warehouse) refuse("参数[warehouse]不正确");
  ListQuery q{"g.id, g.name, g.number, COALESCE(sp.name, ''), w.name, st.nums, "
              "COALESCE((SELECT name FROM cell WHERE goods = g.id AND nums = 1), g.unit)",
              " FROM stock st JOIN goods g ON g.id = st.goods JOIN warehouse w ON w.id = st.warehouse "
              "LEFT JOIN spec sp ON sp.id = st.spec",
              " WHERE (? = 0 OR st.warehouse = ?)", "g.id, st.spec, st.warehouse", {*warehouse, *warehouse},
              kGoodsMatch, 4};
  return listPage(db_, q, c.req, 1000, [](const Stmt& s) {
    return json{{"goods", s.i64(0)}, {"name", s.text(1)}, {"number", s.text(2)}, {"spec", s.text(3)},
                {"warehouse", s.text(4)}, {"nums", unscale(s.i64(5))}, {"unit", s.text(6)}};
  });
}

}  // namespace orvelin::bo
