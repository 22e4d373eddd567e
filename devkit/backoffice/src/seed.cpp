/*
 * Creates the tables and fills a database that has no users with a demo shop. seedIfEmpty makes
 * the schema, checks the user table and lets Seeder write everything in one transaction. What a
 * goods item looks like follows mostly from its index through remainders, so its number, barcodes
 * and kind can be computed without the database. Names, prices and balances come from one random
 * generator with a fixed seed that goods() and customers() share, so the order of draws matters.
 * Rows refer to each other by fixed ids, which is why the steps expect empty tables and a set
 * order.
 */
#include "seed.h"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "util.h"

namespace orvelin::bo {

// Runs on every start, before the check for users, so each statement carries IF NOT EXISTS. For
// the same reason a column added here does not reach a table that already exists. Prices, balances
// and stock are integers scaled by kScale, not decimal numbers.
void createSchema(Db& db) {
  db.exec(R"SQL(
CREATE TABLE IF NOT EXISTS setting (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS role (id INTEGER PRIMARY KEY, name TEXT NOT NULL, fun TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS person (id INTEGER PRIMARY KEY, name TEXT NOT NULL, number TEXT NOT NULL,
  tel TEXT NOT NULL DEFAULT '', data TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS warehouse (id INTEGER PRIMARY KEY, name TEXT NOT NULL, number TEXT NOT NULL,
  contacts TEXT NOT NULL DEFAULT '', tel TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS account (id INTEGER PRIMARY KEY, name TEXT NOT NULL, number TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS user (id INTEGER PRIMARY KEY, name TEXT NOT NULL, user TEXT NOT NULL UNIQUE,
  pwd TEXT NOT NULL, role INTEGER NOT NULL REFERENCES role(id), frame INTEGER NOT NULL DEFAULT 1,
  person INTEGER REFERENCES person(id), warehouse INTEGER REFERENCES warehouse(id),
  avatar TEXT NOT NULL DEFAULT '', tel TEXT NOT NULL DEFAULT '', field TEXT NOT NULL DEFAULT '{}',
  state INTEGER NOT NULL DEFAULT 1, data TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS session (token TEXT PRIMARY KEY, user INTEGER NOT NULL REFERENCES user(id),
  expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS category (id INTEGER PRIMARY KEY, pid INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL, sort INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS brand (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS goods (id INTEGER PRIMARY KEY, name TEXT NOT NULL, number TEXT NOT NULL UNIQUE,
  code TEXT NOT NULL UNIQUE, category INTEGER NOT NULL REFERENCES category(id),
  brand INTEGER REFERENCES brand(id), mdl TEXT NOT NULL DEFAULT '', unit TEXT NOT NULL DEFAULT '',
  retail INTEGER NOT NULL, tax REAL NOT NULL DEFAULT 0, iro REAL NOT NULL DEFAULT 0,
  seq INTEGER NOT NULL DEFAULT 0, batch INTEGER NOT NULL DEFAULT 0, pov INTEGER NOT NULL DEFAULT 0,
  qgp INTEGER NOT NULL DEFAULT 0, warehouse INTEGER REFERENCES warehouse(id), img TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS goods_category ON goods(category);
CREATE TABLE IF NOT EXISTS spec (id INTEGER PRIMARY KEY, goods INTEGER NOT NULL REFERENCES goods(id),
  name TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS spec_goods ON spec(goods);
CREATE TABLE IF NOT EXISTS cell (id INTEGER PRIMARY KEY, goods INTEGER NOT NULL REFERENCES goods(id),
  name TEXT NOT NULL, nums REAL NOT NULL);
CREATE INDEX IF NOT EXISTS cell_goods ON cell(goods);
-- one price line per specification and unit; 0 stands for "none"
CREATE TABLE IF NOT EXISTS price (id INTEGER PRIMARY KEY, goods INTEGER NOT NULL REFERENCES goods(id),
  spec INTEGER NOT NULL DEFAULT 0, cell INTEGER NOT NULL DEFAULT 0, retail INTEGER NOT NULL,
  code TEXT NOT NULL UNIQUE);
CREATE INDEX IF NOT EXISTS price_goods ON price(goods);
CREATE TABLE IF NOT EXISTS level (goods INTEGER NOT NULL REFERENCES goods(id), grade TEXT NOT NULL,
  dre REAL NOT NULL, PRIMARY KEY (goods, grade));
CREATE TABLE IF NOT EXISTS grade_price (goods INTEGER NOT NULL REFERENCES goods(id), spec INTEGER NOT NULL,
  cell INTEGER NOT NULL, grade TEXT NOT NULL, price INTEGER NOT NULL, PRIMARY KEY (goods, spec, cell, grade));
CREATE TABLE IF NOT EXISTS customer_price (goods INTEGER NOT NULL REFERENCES goods(id),
  spec INTEGER NOT NULL, cell INTEGER NOT NULL, customer INTEGER NOT NULL, price INTEGER NOT NULL,
  PRIMARY KEY (goods, spec, cell, customer));
-- stock in base units, per specification (0 when none) and warehouse
CREATE TABLE IF NOT EXISTS stock (goods INTEGER NOT NULL REFERENCES goods(id), spec INTEGER NOT NULL,
  warehouse INTEGER NOT NULL REFERENCES warehouse(id), nums INTEGER NOT NULL,
  PRIMARY KEY (goods, spec, warehouse));
CREATE TABLE IF NOT EXISTS serial (id INTEGER PRIMARY KEY, goods INTEGER NOT NULL REFERENCES goods(id),
  spec INTEGER NOT NULL DEFAULT 0, warehouse INTEGER NOT NULL REFERENCES warehouse(id),
  code TEXT NOT NULL UNIQUE, state INTEGER NOT NULL DEFAULT 0, retail INTEGER);
CREATE TABLE IF NOT EXISTS customer (id INTEGER PRIMARY KEY, name TEXT NOT NULL, number TEXT NOT NULL UNIQUE,
  tel TEXT NOT NULL DEFAULT '', grade TEXT NOT NULL DEFAULT '', money INTEGER NOT NULL DEFAULT 0,
  integral INTEGER NOT NULL DEFAULT 0, data TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS retail (id INTEGER PRIMARY KEY, number TEXT NOT NULL UNIQUE, time TEXT NOT NULL,
  created TEXT NOT NULL, customer INTEGER REFERENCES customer(id), user INTEGER NOT NULL REFERENCES user(id),
  person INTEGER REFERENCES person(id), frame INTEGER NOT NULL DEFAULT 0, total INTEGER NOT NULL,
  discount INTEGER NOT NULL, cbc INTEGER NOT NULL, actual INTEGER NOT NULL, money INTEGER NOT NULL,
  integral INTEGER NOT NULL, examine INTEGER NOT NULL DEFAULT 0, field TEXT NOT NULL DEFAULT '{}',
  data TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS retail_row (id INTEGER PRIMARY KEY, pid INTEGER NOT NULL REFERENCES retail(id),
  goods INTEGER NOT NULL REFERENCES goods(id), spec INTEGER NOT NULL, cell INTEGER NOT NULL,
  warehouse INTEGER NOT NULL REFERENCES warehouse(id), price INTEGER NOT NULL, tpe INTEGER NOT NULL,
  nums INTEGER NOT NULL, basic INTEGER NOT NULL, serial TEXT NOT NULL DEFAULT '[]',
  batch TEXT NOT NULL DEFAULT '', mfg TEXT NOT NULL DEFAULT '', discount INTEGER NOT NULL,
  dsc INTEGER NOT NULL, total INTEGER NOT NULL, tax INTEGER NOT NULL, tat INTEGER NOT NULL,
  tpt INTEGER NOT NULL, integral INTEGER NOT NULL, field TEXT NOT NULL DEFAULT '{}',
  data TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS retail_row_pid ON retail_row(pid);
CREATE TABLE IF NOT EXISTS retail_account (id INTEGER PRIMARY KEY, pid INTEGER NOT NULL REFERENCES retail(id),
  type TEXT NOT NULL, account INTEGER, money INTEGER NOT NULL, number TEXT NOT NULL DEFAULT '',
  integral INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS retail_account_pid ON retail_account(pid);
CREATE TABLE IF NOT EXISTS payment (id INTEGER PRIMARY KEY, number TEXT NOT NULL UNIQUE,
  service TEXT NOT NULL, user INTEGER NOT NULL, money INTEGER NOT NULL, code TEXT NOT NULL,
  polls INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL DEFAULT 0, created TEXT NOT NULL,
  retail INTEGER);
CREATE TABLE IF NOT EXISTS template (id INTEGER PRIMARY KEY, key TEXT NOT NULL, name TEXT NOT NULL,
  template TEXT NOT NULL, source TEXT NOT NULL);
)SQL");
}

// Appends the EAN-13 check digit: digits are weighted 1, 3, 1, 3 and so on, and the last digit
// lifts the sum to a multiple of ten. For 690000000001 the sum is 6 + 27 + 3 = 36, so the digit is
// 4. The outer % 10 turns a result of 10 into 0. The argument must hold exactly twelve digits, as
// the loop reads twelve without checking the length.
std::string ean13(const std::string& d) {
  int sum = 0;
  for (size_t i = 0; i < 12; ++i) sum += (d[i] - '0') * (i % 2 ? 3 : 1);
  return d + char('0' + (10 - sum % 10) % 10);
}

// Pads with zeros on the left: pad(7, 3) is 007. A longer number is kept whole, so pad(1234, 3) is
// 1234; max keeps a negative difference from becoming a huge size_t.
static std::string pad(int64_t v, int width) {
  std::string s = std::to_string(v);
  return std::string(size_t(std::max(0, width - int(s.size()))), '0') + s;
}

std::string demoGoodsNumber(int i) { return "SP" + pad(i, 6); }
// The prefix 69 and ten digits make the twelve that ean13 expects. Line codes start with 68
// instead, so the two never collide, which matters because UNIQUE works only within one table.
std::string demoGoodsCode(int i) { return ean13("69" + pad(i, 10)); }
std::string demoLineCode(int i, int line) { return ean13("68" + pad(i, 7) + pad(line, 3)); }
std::string demoSerial(int i, int k) { return "SN" + pad(i, 6) + "-" + pad(k, 2); }

namespace {

// Used when the print simulator's template file cannot be read.
const char* kFallbackTemplate =
    "@title {{shop.name}}\n"
    "@center 零售小票\n"
    "单号：{{retail.number}}\n"
    "时间：{{retail.time}}\n"
    "{{#each retail.rows}}\n"
    "{{name}} {{nums|num}}{{unit}} x {{price|money}} = {{total|money}}\n"
    "{{/each}}\n"
    "合计：{{retail.total|money}} 实收：{{retail.money|money}} 找零：{{retail.money|minus:retail.actual|money}}\n"
    "@center {{shop.footer}}\n";

// Pattern for the goods of one category. Prices are in yuan; priceOf scales them when they are
// stored.
struct CategorySeed {
  const char* name;
  std::vector<const char*> nouns;
  double tax;
  std::vector<const char*> models;  // model text of goods with one specification
  const char* unit;                 // unit of goods with one unit
  double lo, hi;                    // retail price range
};

// Positions matter here: entry n becomes category id n + 1, and categoryOf returns fixed positions
// 5 for electronics and 6 for clothes. Its % 10 also counts on ten entries, so reordering or
// adding one means changing both functions.
const std::vector<CategorySeed>& categories() {
  static const std::vector<CategorySeed> c = {
      {"饮料", {"矿泉水", "柠檬茶", "橙汁", "可乐", "苏打水", "乌龙茶", "椰汁", "酸梅汤"}, 13, {"330ml", "500ml", "1.5L"}, "瓶", 2, 15},
      {"零食", {"薯片", "饼干", "坚果", "果冻", "巧克力", "牛肉干", "海苔", "瓜子"}, 13, {"50g", "100g", "200g"}, "袋", 3, 30},
      {"粮油", {"大米", "面粉", "花生油", "挂面", "小米", "玉米油", "糯米", "燕麦"}, 9, {"1kg", "5kg", "10kg"}, "袋", 5, 120},
      {"日化", {"洗发水", "牙膏", "沐浴露", "洗衣液", "香皂", "纸巾", "洗洁精", "护手霜"}, 13, {"200ml", "400ml", "1L"}, "瓶", 5, 80},
      {"生鲜", {"苹果", "香蕉", "鸡蛋", "西红柿", "土豆", "橙子", "葡萄", "黄瓜"}, 9, {"500g", "1kg", "散装"}, "份", 2, 40},
      {"数码", {"耳机", "充电宝", "数据线", "蓝牙音箱", "鼠标", "键盘", "U盘", "读卡器"}, 13, {"标准款", "白色款", "黑色款"}, "个", 30, 800},
      {"服装", {"T恤", "袜子", "围巾", "帽子", "手套", "卫衣", "短裤", "衬衫"}, 13, {"均码", "M码", "L码"}, "件", 20, 300},
      {"家居", {"水杯", "毛巾", "收纳盒", "拖鞋", "衣架", "台灯", "抱枕", "餐具"}, 13, {"小号", "中号", "大号"}, "个", 5, 150},
      {"文具", {"中性笔", "笔记本", "橡皮", "铅笔", "文件夹", "便签", "胶带", "剪刀"}, 13, {"0.5mm", "A5", "标准装"}, "个", 1, 30},
      {"酒水", {"啤酒", "红酒", "白酒", "黄酒", "米酒", "果酒", "清酒", "梅酒"}, 13, {"330ml", "500ml", "750ml"}, "瓶", 5, 500},
  };
  return c;
}

// Category of goods i: by its index, except that colour variants are clothes and
// serial-numbered goods are electronics.
size_t categoryOf(int i) {
  if (demoKind(i) == 0) return 6;
  if (demoKind(i) == 3) return 5;
  // Kind 1 (i % 20 == 1) lands on entry 0, drinks, and kind 2 on entry 1, snacks. The bottle and
  // box units and the flavour names in Seeder::goods fit only because of this.
  return size_t((i - 1) % 10);
}

const char* kAdjectives[] = {"清爽", "经典", "优选", "家庭装", "精品", "轻享", "原味", "臻选", "简约", "超值"};
const char* kBrands[] = {"晨光", "远山", "青禾", "海棠", "北辰", "云朵", "初心", "良品"};

// Writes the demo shop once. It keeps references to the database and the options, so both must
// outlive it, and a second run would collide with the fixed ids of the first.
class Seeder {
 public:
  Seeder(Db& db, const SeedOptions& opt) : db_(db), opt_(opt) {}
  void run();

 private:
  void settings();
  void people();
  void goods();
  void customers();
  void templates();
  // Rounds to a tenth of a yuan, then scales: 12.34 becomes 123 tenths, stored as 123 * (kScale /
  // 10). Rounding before scaling keeps stored prices on whole tenths.
  int64_t priceOf(double yuan) { return int64_t(std::llround(yuan * 10)) * (kScale / 10); }

  Db& db_;
  const SeedOptions& opt_;
  // The fixed seed gives the same sequence on each run. Every draw shifts those after it, so
  // adding one in goods() also changes the generated customers.
  std::mt19937_64 rng_{20261214};
};

void Seeder::settings() {
  // The account numbers under pay are the ids of the account rows inserted at the end of this
  // method: cash 1, bank 2, wechat 3, alipay 4, other 5. Change both lists together.
  json sys = {
      {"base", {{"title", "Orvelin 收银"}, {"slogan", "简单好用的门店收银系统"},
                {"company", "Orvelin 演示门店"}, {"icp", "icp"}, {"mps", "mps"}}},
      {"fun", {{"digit", 2}, {"itx", true}, {"etx", true}, {"gst", "default"}, {"price", "level"},
               {"iro", 0.01}}},
      {"pay", {{"cash", {{"state", true}, {"account", 1}}},
               {"wechat", {{"state", true}, {"account", 3}}},
               {"alipay", {{"state", true}, {"account", 4}}},
               {"bank", {{"state", true}, {"account", 2}}},
               {"other", {{"state", true}, {"account", 5}}}}},
  };
  json field = json::array();
  // Builds five slots a to e, all switched off with an empty alias, then replaces slot a with an
  // enabled one that carries the given label.
  auto config = [](const char* alias_a) {
    json c = json::object();
    for (const char* k : {"a", "b", "c", "d", "e"}) c[k] = {{"state", false}, {"alias", ""}};
    c["a"] = {{"state", true}, {"alias", alias_a}};
    return c;
  };
  field.push_back({{"module", "retail"}, {"config", config("会员卡号")}});
  field.push_back({{"module", "retaili"}, {"config", config("导购备注")}});
  json shop = {{"name", "Orvelin 演示门店"}, {"tel", "021-5555-0100"},
               {"address", "示范市示范路 1 号"}, {"footer", "谢谢惠顾，欢迎再次光临"}};
  // randomHex takes nothing from rng_, so this value leaves the sequence behind the goods and
  // customers untouched.
  json soft = {{"product", "Orvelin 后台"}, {"edition", "演示版"}, {"version", "1.0.0"},
               {"key", randomHex(16)}};
  auto put = db_.prepare("INSERT INTO setting(key, value) VALUES (?, ?)");
  // One statement serves all four rows. SQLite refuses new bindings on a statement that has been
  // stepped and not reset, hence the reset at the end of each pass.
  for (auto& [k, v] : std::initializer_list<std::pair<const char*, json>>{
           {"sys", sys}, {"field", field}, {"shop", shop}, {"soft", soft}}) {
    put.args(k, v.dump());
    put.run();
    put.reset();
  }
  db_.run("INSERT INTO account(id, name, number) VALUES (1,'现金账户','A001'),(2,'银行账户','A002'),"
          "(3,'微信收款','A003'),(4,'支付宝收款','A004'),(5,'其他账户','A005')");
}

// Roles, warehouses and persons go in before the user, whose row references all three. Warehouse
// ids 1 and 2 are used again by goods().
void Seeder::people() {
  json all = {{"customer", {{"see", true}}}, {"goods", {{"see", true}}}, {"stock", {{"see", true}}},
              {"retail", {{"see", true}, {"add", true}, {"examine", true}}}};
  // Differs from the full role only in goods.see. The demo user gets role 1, so this role is there
  // to be assigned by hand.
  json limited = {{"customer", {{"see", true}}}, {"goods", {{"see", false}}}, {"stock", {{"see", true}}},
                  {"retail", {{"see", true}, {"add", true}, {"examine", true}}}};
  db_.run("INSERT INTO role(id, name, fun) VALUES (1, '收银员', ?), (2, '收银员（无商品权限）', ?)",
          all.dump(), limited.dump());
  db_.run("INSERT INTO warehouse(id, name, number, contacts, tel, address) VALUES "
          "(1, '门店仓', 'CK001', '陈店长', '021-5555-0101', '示范路 1 号'),"
          "(2, '总仓', 'CK002', '刘店员', '021-5555-0102', '示范路 99 号')");
  db_.run("INSERT INTO person(id, name, number, tel) VALUES (1, '陈店长', 'RY001', '13900000001'),"
          "(2, '刘店员', 'RY002', '13900000002')");
  // This row is also the marker that seedIfEmpty looks for: once a user exists, no later start
  // seeds again.
  db_.run("INSERT INTO user(id, name, user, pwd, role, frame, person, warehouse) "
          "VALUES (1, '演示收银员', 'demo', ?, 1, 1, 1, 1)",
          hashPassword(opt_.demo_password));
}

// Each pass writes one goods row, then its specifications and units, then prices for every pairing
// of the two, and last the grade levels, serials and stock. Features hang on different remainders
// of i (20, 7, 11, 13, 97), so they also occur in combination.
void Seeder::goods() {
  const auto& cats = categories();
  {
    auto st = db_.prepare("INSERT INTO category(id, pid, name, sort) VALUES (?, 0, ?, ?)");
    for (size_t c = 0; c < cats.size(); ++c) {
      // Ids are position + 1, matching the ci + 1 stored with each goods below.
      st.args(int64_t(c + 1), cats[c].name, int64_t(c));
      st.run();
      st.reset();
    }
    auto br = db_.prepare("INSERT INTO brand(id, name) VALUES (?, ?)");
    for (size_t b = 0; b < std::size(kBrands); ++b) {
      br.args(int64_t(b + 1), kBrands[b]);
      br.run();
      br.reset();
    }
  }
  // Prepared once outside the loop, so the SQL is not parsed again for each of the 3000 goods.
  auto ins_goods = db_.prepare(
      "INSERT INTO goods(id, name, number, code, category, brand, mdl, unit, retail, tax, iro, seq, batch, "
      "pov, qgp, warehouse) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  auto ins_spec = db_.prepare("INSERT INTO spec(goods, name) VALUES (?, ?)");
  auto ins_cell = db_.prepare("INSERT INTO cell(goods, name, nums) VALUES (?, ?, ?)");
  auto ins_price = db_.prepare("INSERT INTO price(goods, spec, cell, retail, code) VALUES (?,?,?,?,?)");
  auto ins_level = db_.prepare("INSERT INTO level(goods, grade, dre) VALUES (?,?,?)");
  auto ins_gp = db_.prepare("INSERT INTO grade_price(goods, spec, cell, grade, price) VALUES (?,?,?,?,?)");
  auto ins_cp = db_.prepare("INSERT INTO customer_price(goods, spec, cell, customer, price) VALUES (?,?,?,?,?)");
  auto ins_stock = db_.prepare("INSERT INTO stock(goods, spec, warehouse, nums) VALUES (?,?,?,?)");
  auto ins_serial = db_.prepare("INSERT INTO serial(goods, spec, warehouse, code, state) VALUES (?,?,?,?,?)");
  // Runs and resets in one step; without the reset the next binding of the same statement would
  // fail.
  auto go = [](Stmt& s) { s.run(); s.reset(); };

  for (int i = 1; i <= kDemoGoods; ++i) {
    size_t ci = categoryOf(i);
    const auto& cat = cats[ci];
    int kind = demoKind(i);
    std::string name = std::string(kAdjectives[size_t(rng_() % std::size(kAdjectives))]) +
                       cat.nouns[size_t(rng_() % cat.nouns.size())];
    // Picks one of 1000 steps from lo towards hi and rounds to a tenth. For drinks (2 to 15) a
    // draw of 500 gives 2 + 0.5 * 13 = 8.5, and 999 gives 14.987, which rounds up to 15.
    double yuan = std::round((cat.lo + double(rng_() % 1000) / 1000.0 * (cat.hi - cat.lo)) * 10) / 10;
    int64_t retail = priceOf(yuan);
    double tax = (i % 9 == 0) ? 0 : cat.tax;
    double iro = (i % 8 == 0) ? 0 : (i % 8 == 1 ? 0.5 : 1);
    bool several_specs = kind == 0 || kind == 2;
    bool several_units = kind == 1 || kind == 2;
    // Kind 5 sets both batch and pov, so goods with a shelf life are always batch goods too.
    bool seq = kind == 3, batch = kind == 4 || kind == 5, pov = kind == 5;
    // Every fourth goods has no brand; the others get 1 + i % 8, so goods 10 has brand 3.
    // Remainders 0 and 4 are the ones without a brand, which leaves brands 1 and 5 with no goods.
    json brand = (i % 4 != 0) ? json(int64_t(1 + i % int(std::size(kBrands)))) : json(nullptr);
    // Remainder 0 gives warehouse 1, remainder 1 gives warehouse 2 and remainder 2 gives none, so
    // all three cases occur.
    json wh = (i % 3 == 0) ? json(1) : (i % 3 == 1 ? json(2) : json(nullptr));
    // Model and unit stay empty where spec or cell rows supply the names instead.
    std::string mdl = several_specs ? "" : cat.models[size_t(i) % cat.models.size()];
    std::string unit = several_units ? "" : cat.unit;
    // Binds the first five columns in one go. The rest are bound by position, since columns 6 and
    // 16 may be NULL and the matching bind overload must be chosen at compile time. The numbers
    // follow the column list of the INSERT.
    ins_goods.args(int64_t(i), name, demoGoodsNumber(i), demoGoodsCode(i), int64_t(ci + 1));
    if (brand.is_null()) ins_goods.bind(6, nullptr); else ins_goods.bind(6, brand.get<int64_t>());
    ins_goods.bind(7, mdl).bind(8, unit).bind(9, retail).bind(10, tax).bind(11, iro);
    ins_goods.bind(12, int64_t(seq)).bind(13, int64_t(batch)).bind(14, int64_t(pov)).bind(15, int64_t(pov ? 180 : 0));
    if (wh.is_null()) ins_goods.bind(16, nullptr); else ins_goods.bind(16, wh.get<int64_t>());
    go(ins_goods);

    // Goods without specifications still get one entry, id 0 with factor 1, so the loops below run
    // once and store 0 for none. The cells list works the same way.
    std::vector<std::pair<int64_t, double>> specs;  // id, price factor
    if (several_specs) {
      std::vector<const char*> names = kind == 0 ? std::vector<const char*>{"红色", "蓝色", "黑色"}
                                                 : std::vector<const char*>{"原味", "香辣"};
      for (size_t s = 0; s < names.size(); ++s) {
        ins_spec.args(int64_t(i), names[s]);
        go(ins_spec);
        // The id must be read before the next insert on this connection. Factors rise by a tenth:
        // 1.0, 1.1, 1.2.
        specs.push_back({db_.lastId(), 1.0 + 0.1 * double(s)});
      }
    } else {
      specs.push_back({0, 1.0});
    }
    std::vector<std::pair<int64_t, double>> cells;  // id, factor
    if (several_units) {
      // The factor is the number of base units in the pack, stored as nums and used to multiply
      // the price.
      std::vector<std::pair<const char*, double>> names =
          kind == 1 ? std::vector<std::pair<const char*, double>>{{"瓶", 1}, {"盒", 6}, {"箱", 24}}
                    : std::vector<std::pair<const char*, double>>{{"袋", 1}, {"箱", 10}};
      for (auto& [n, f] : names) {
        ins_cell.args(int64_t(i), n, f);
        go(ins_cell);
        cells.push_back({db_.lastId(), f});
      }
    } else {
      cells.push_back({0, 1.0});
    }
    int line = 0;
    // Multiples of 7 are left out because they get percentage levels further down. Goods 77
    // therefore has levels but no grade prices, and no goods has both.
    bool grade_prices = i % 11 == 0 && i % 7 != 0;
    for (auto& [sid, sf] : specs)
      for (auto& [cid, cf] : cells) {
        // bulk units are a little cheaper per piece
        int64_t r = priceOf(yuan * sf * cf * (cf > 1 ? 0.95 : 1.0));
        // Plain goods get no price line and are sold by the retail price and code of the goods
        // row. Counting only here makes line codes start at 1.
        if (several_specs || several_units) {
          ins_price.args(int64_t(i), sid, cid, r, demoLineCode(i, ++line));
          go(ins_price);
        }
        if (grade_prices) {
          for (auto& [g, f] : {std::pair<const char*, double>{"银卡会员", 0.95}, {"金卡会员", 0.9}}) {
            // Taken from the line's own price and rounded again: 8.5 yuan at 0.95 is 8.075, stored
            // as 8.1.
            ins_gp.args(int64_t(i), sid, cid, g, priceOf(unscale(r) * f));
            go(ins_gp);
          }
        }
        // Customer 1 is written only later, by customers(). That works because
        // customer_price.customer has no foreign key.
        if (i % 13 == 0) {
          ins_cp.args(int64_t(i), sid, cid, int64_t(1), priceOf(unscale(r) * 0.85));
          go(ins_cp);
        }
      }
    if (i % 7 == 0)
      for (auto& [g, d] : {std::pair<const char*, double>{"普通会员", 2}, {"银卡会员", 5}, {"金卡会员", 10}}) {
        ins_level.args(int64_t(i), g, d);
        go(ins_level);
      }
    // Goods 1843 is a multiple of 97 and also of the serial kind, so it gets neither stock nor
    // serials.
    bool empty = i % 97 == 0;  // a few goods without stock, to see the refusal
    // Stock is kept per specification and warehouse, never per unit, so cells play no part here.
    for (auto& [sid, sf] : specs)
      for (int64_t w : {1, 2}) {
        int64_t n = empty ? 0 : (seq ? 4 : (several_specs ? 60 : 200));
        if (seq && !empty) {
          for (int k = 1; k <= 8; ++k) {
            // Odd serials go to warehouse 1 and even ones to warehouse 2, four each.
            if ((k % 2 ? 1 : 2) != w) continue;
            // serial 01 counts as sold already, so a scan of it is refused
            ins_serial.args(int64_t(i), sid, w, demoSerial(i, k), int64_t(k == 1));
            go(ins_serial);
          }
          // Must equal the number of unsold serials: warehouse 1 holds 01, 03, 05 and 07 with 01
          // sold, which leaves 3; warehouse 2 keeps all 4.
          n = w == 1 ? 3 : 4;
        }
        ins_stock.args(int64_t(i), sid, w, n * kScale);
        go(ins_stock);
      }
  }
}

void Seeder::customers() {
  struct C { const char* name; const char* tel; const char* grade; double money; double integral; };
  // The fixed customers take ids 1 to 4 and cover each grade, no grade, a zero balance and a
  // negative one. The first is the customer with special prices from goods().
  const C fixed[] = {
      {"张三", "13800000001", "普通会员", 100, 1000},
      {"李四", "13800000002", "金卡会员", 500, 20000},
      {"王五", "13800000003", "", 0, 0},
      {"赵六", "13800000004", "银卡会员", -20, 50},
  };
  auto ins = db_.prepare("INSERT INTO customer(id, name, number, tel, grade, money, integral) VALUES (?,?,?,?,?,?,?)");
  int64_t id = 0;
  for (const auto& c : fixed) {
    ++id;
    ins.args(id, c.name, "KH" + pad(id, 4), c.tel, c.grade, int64_t(c.money * kScale), int64_t(c.integral * kScale));
    ins.run();
    ins.reset();
  }
  const char* surnames[] = {"孙", "周", "吴", "郑", "冯", "陈", "褚", "卫", "蒋", "沈", "韩", "杨"};
  const char* given[] = {"明", "芳", "伟", "娜", "强", "敏", "静", "磊", "洋", "艳", "杰", "婷"};
  const char* grades[] = {"", "普通会员", "银卡会员", "金卡会员"};
  // Continues from id 5 through 60, as id is raised inside the body.
  for (; id < 60;) {
    ++id;
    std::string name = std::string(surnames[rng_() % std::size(surnames)]) + given[rng_() % std::size(given)] +
                       given[rng_() % std::size(given)];
    // The phone number is 139 and eight digits, 13910000005 for id 5, clear of the staff numbers
    // that begin 13900. The grade follows id % 4, so id 5 is an ordinary member and id 8 has none.
    ins.args(id, name, "KH" + pad(id, 4), "139" + pad(10000000 + id, 8), grades[id % 4],
             int64_t(rng_() % 1000) * kScale, int64_t(rng_() % 5000) * kScale);
    ins.run();
    ins.reset();
  }
}

void Seeder::templates() {
  std::string text;
  if (!opt_.template_path.empty()) {
    // Binary mode keeps the file's line endings as they are.
    std::ifstream in(opt_.template_path, std::ios::binary);
    if (in) {
      std::ostringstream ss;
      ss << in.rdbuf();
      text = ss.str();
    }
  }
  // Covers no path, a file that cannot be opened and an empty file alike.
  if (text.empty()) text = kFallbackTemplate;
  // The keys retail and shop are the names that the built-in template's placeholders begin with,
  // as in {{shop.name}}. parm holds JSON as text, hence the escaped quotes.
  json source = json::array({{{"key", "retail"}, {"url", "retail/record"}, {"parm", "{\"id\":0}"}},
                             {{"key", "shop"}, {"url", "sheet/shop"}, {"parm", "{}"}}});
  db_.run("INSERT INTO template(key, name, template, source) VALUES ('retail', '零售小票', ?, ?)", text,
          source.dump());
}

// people() must come before goods(), whose rows reference the warehouses. Swapping goods() and
// customers() would hand each a different part of the random sequence.
void Seeder::run() {
  settings();
  people();
  goods();
  customers();
  templates();
}

}  // namespace

bool seedIfEmpty(Db& db, const SeedOptions& opt) {
  createSchema(db);
  if (db.scalar("SELECT COUNT(*) FROM user").value_or(0) > 0) return false;
  // If any step throws, the rollback leaves the user table empty and the next start seeds afresh.
  // A single transaction also spares SQLite a commit for each of the many inserts.
  Transaction tx(db);
  Seeder(db, opt).run();
  tx.commit();
  return true;
}

}  // namespace orvelin::bo
