#include "api.h"

#include <algorithm>
#include <chrono>

#include "picture.h"
#include "seed.h"

namespace orvelin::bo {

Api::Api(const Options& opt) : opt_(opt), db_(opt.db_path), rng_(std::random_device{}()) {
  seedIfEmpty(db_, SeedOptions{opt.demo_password, opt.template_path});
}

const std::map<std::string, Api::Route>& Api::routes() {
  static const std::map<std::string, Route> table = {
      {"GET login/captcha", {&Api::loginCaptcha, false}},
      {"GET login/base", {&Api::loginBase, false}},
      {"POST login/check", {&Api::loginCheck, false}},
      {"GET login/verify", {&Api::loginVerify, false}},
      {"GET service/base", {&Api::serviceBase, true}},
      {"GET service/goodsList", {&Api::goodsList, true}},
      {"GET service/goodsScan", {&Api::goodsScan, true}},
      {"GET service/price", {&Api::goodsPrice, true}},
      {"GET customer/record", {&Api::customerRecord, true}},
      {"GET person/record", {&Api::personRecord, true}},
      {"GET stock/record", {&Api::stockList, true}},
      {"POST retail/save", {&Api::retailSave, true}},
      {"POST retail/examine", {&Api::retailExamine, true}},
      {"GET retail/record", {&Api::retailRecord, true}},
      {"GET retail/list", {&Api::retailList, true}},
      {"GET sheet/record", {&Api::sheetRecord, true}},
      {"GET sheet/shop", {&Api::sheetShop, true}},
      {"POST wechat/pay", {&Api::payWechat, true}},
      {"GET wechat/query", {&Api::queryWechat, true}},
      {"POST alipay/pay", {&Api::payAlipay, true}},
      {"GET alipay/query", {&Api::queryAlipay, true}},
      {"GET user/info", {&Api::userInfo, true}},
      {"POST user/save", {&Api::userSave, true}},
  };
  return table;
}

// Compares only the part after the space, so "POST login/check" matches "login/check". The method
// is ignored: a path known only for GET is served here, though handle answers 404 to a POST on it.
bool Api::serves(const std::string& path) {
  for (const auto& [key, route] : routes())
    if (key.substr(key.find(' ') + 1) == path) return true;
  return false;
}

// Waits on a condition instead of sleeping, so release can end the delay at once. The predicate
// covers spurious wakeups and a release that came first; once released_ is set, later holds return
// immediately.
void Api::hold(int64_t ms) {
  std::unique_lock lock(hold_mu_);
  hold_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return released_; });
}

void Api::release() {
  {
    // Set under the mutex, so a waiter that has just tested the flag but is not yet asleep cannot
    // miss the wakeup.
    std::lock_guard lock(hold_mu_);
    released_ = true;
  }
  hold_cv_.notify_all();
}

ApiReply Api::handle(const ApiRequest& req) {
  auto it = routes().find(req.method + " " + req.path);
  if (it == routes().end()) return {404, envelope("error", "接口不存在")};
  Ctx ctx{req, nullptr, 0};
  // Done before the lock and the token check, so a malformed body gets 400 even without a valid
  // token. Handlers can rely on a POST body being an object.
  if (req.method == "POST") {
    try {
      ctx.body = json::parse(req.body);
    } catch (const std::exception&) {
      return {400, envelope("error", "请求数据不是有效的JSON")};
    }
    if (!ctx.body.is_object()) return {400, envelope("error", "请求数据格式不正确")};
  }
  // a slow payment service or a stalled path; outside the lock so that other requests go on
  int64_t delay = 0;
  // rfind with position 0 is a prefix test. Where both delays apply the longer one counts, not the
  // sum: 2000 and 5000 give 5000.
  if (req.path.rfind("wechat/", 0) == 0 || req.path.rfind("alipay/", 0) == 0) delay = opt_.pay_delay_ms;
  if (auto stall = opt_.stall_ms.find(req.path); stall != opt_.stall_ms.end()) delay = std::max(delay, stall->second);
  if (delay > 0) hold(delay);
  // Held while the handler runs, so handlers run one at a time. The context gets a pointer to it
  // because login_check has to let go during its slow hash.
  std::unique_lock lock(mu_);
  ctx.lock = &lock;
  try {
    if (it->second.auth) ctx.user = authenticate(req.bearer);
    // The handler's result goes inside the success envelope. Members of extra are then set at the
    // top level and replace any of the same name.
    json out = success((this->*(it->second.fn))(ctx));
    for (auto& [k, v] : ctx.extra.items()) out[k] = v;
    return {200, out};
  } catch (const Unauthorized&) {
    return {401, envelope("error", "登录凭证失效")};
  } catch (const Refusal& r) {
    // A refusal is an ordinary answer with status 200, so the client must read the state in the
    // envelope. Only a failed sign-in check gives 401.
    return {200, envelope(r.state, r.what())};
  } catch (const json::exception&) {
    return {200, envelope("error", "请求数据格式不正确")};
  }
}

int64_t Api::authenticate(const std::string& bearer) {
  if (bearer.empty() || bearer.size() > 256) throw Unauthorized{};
  auto s = db_.prepare(
      "SELECT s.user FROM session s JOIN user u ON u.id = s.user WHERE s.token = ? AND s.expires > ? AND u.state = 1");
  s.args(sha256Hex(bearer), nowSeconds());
  if (!s.step()) throw Unauthorized{};
  return s.i64(0);
}

// A missing key gives an empty object, so callers can read members with defaults without testing
// for it first.
json Api::setting(const std::string& key) {
  auto s = db_.prepare("SELECT value FROM setting WHERE key = ?");
  s.args(key);
  return s.step() ? json::parse(s.text(0)) : json::object();
}

// ---- sign-in ----

void Api::dropCaptcha(const std::string& key) {
  auto it = captchas_.find(key);
  if (it == captchas_.end()) return;
  auto by = captchas_by_address_.find(it->second.address);
  if (by != captchas_by_address_.end() && --by->second == 0) captchas_by_address_.erase(by);
  captchas_.erase(it);
}

// Every captcha lives equally long, so the oldest key is the first to expire.
// A full table lets the oldest go early, but not one a person may still be
// typing: then new captchas are refused instead.
void Api::expireCaptchas(int64_t now) {
  while (!captcha_order_.empty()) {
    auto it = captchas_.find(captcha_order_.front());
    if (it != captchas_.end()) {
      const Captcha& c = it->second;
      bool early = captchas_.size() >= opt_.captchas_max && c.expires - opt_.captcha_ttl + kCaptchaKept <= now;
      if (c.expires > now && !early) break;
      dropCaptcha(captcha_order_.front());
    }
    captcha_order_.pop_front();
  }
}

json Api::loginCaptcha(Ctx& c) {
  int64_t now = nowSeconds();
  expireCaptchas(now);
  const std::string& address = c.req.remote;
  auto by = captchas_by_address_.find(address);
  if ((by != captchas_by_address_.end() && by->second >= kCaptchasPerAddress) ||
      captchas_.size() >= opt_.captchas_max)
    refuse("验证码请求过于频繁，请稍后再试");
  std::string answer;
  if (opt_.captcha_fixed) {
    answer = *opt_.captcha_fixed;
  } else {
    std::string alphabet = kCaptchaAlphabet;  // 32 letters: a random byte picks one without bias
    for (unsigned char b : randomBytes(4)) answer += alphabet[b % alphabet.size()];
  }
  std::string key = randomHex(16);
  captchas_[key] = {answer, now + opt_.captcha_ttl, address};
  ++captchas_by_address_[address];
  captcha_order_.push_back(key);
  return {{"key", key}, {"img", "data:image/png;base64," + base64(captchaPng(answer, rng_))}};
}

json Api::loginBase(Ctx&) {
  json soft = setting("soft");
  return {{"base", setting("sys")["base"]},
          {"soft", {{"pos", opt_.pos_version}, {"product", soft.value("product", "")},
                    {"edition", soft.value("edition", "")}, {"version", soft.value("version", "")}}}};
}

json Api::loginCheck(Ctx& c) {
  std::string user = textMember(c.body, "user", 100), pwd = textMember(c.body, "pwd", 200),
              code = textMember(c.body, "code", 20), key = textMember(c.body, "key", 100);
  if (user.empty()) refuse("请输入用户账号", "warning");
  if (pwd.empty()) refuse("请输入用户密码", "warning");
  if (code.empty()) refuse("请输入验证码", "warning");
  // one answer per captcha, right or wrong
  auto it = captchas_.find(key);
  bool ok = it != captchas_.end() && it->second.expires > nowSeconds();
  if (ok) {
    std::string want = it->second.answer, got = code;
    auto up = [](std::string s) { for (auto& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch))); return s; };
    ok = up(want) == up(got);
  }
  if (it != captchas_.end()) dropCaptcha(key);
  if (!ok) refuse("验证码错误或已过期", "warning");

  int64_t now = nowSeconds();
  std::string by_user = "u:" + user, by_address = "a:" + c.req.remote;
  if (paused(by_user, now) || paused(by_address, now))
    refuse("登录失败次数过多，请" + std::to_string(kFailPause / 60) + "分钟后再试", "warning");
  // The attempt counts before its password is checked: attempts made at once
  // would otherwise all pass the check above while the hashes are computed.
  strike(by_user, kFailsPerAccount, now);
  strike(by_address, kFailsPerAddress, now);
  // An unknown account is checked against a dummy hash, so both take as long.
  static const std::string dummy = hashPassword(randomHex(16));
  std::string stored = dummy;
  int64_t id = 0, state = 0;
  {
    auto s = db_.prepare("SELECT id, pwd, state FROM user WHERE user = ?");
    s.args(user);
    if (s.step()) id = s.i64(0), stored = s.text(1), state = s.i64(2);
  }
  // hashing is slow on purpose: other requests go on meanwhile
  c.lock->unlock();
  bool right = verifyPassword(pwd, stored) && id != 0;
  c.lock->lock();
  now = nowSeconds();
  if (!right) refuse("用户账号或密码不正确", "warning");
  strikes_.erase(by_user);
  strikes_.erase(by_address);
  if (state != 1) refuse("该账号已被停用", "warning");
  std::string token = randomHex(32);
  db_.run("DELETE FROM session WHERE expires <= ?", now);
  db_.run("INSERT INTO session(token, user, expires) VALUES (?, ?, ?)", sha256Hex(token), id, now + opt_.token_ttl);
  return token;
}

bool Api::paused(const std::string& key, int64_t now) const {
  auto it = strikes_.find(key);
  return it != strikes_.end() && it->second.paused_until > now;
}

void Api::strike(const std::string& key, int limit, int64_t now) {
  // Forgetting such a key loses nothing: its pause is over, and its count would restart at the
  // next strike anyway.
  if (strikes_.size() > 100000)  // forget quiet keys before the table grows further
    std::erase_if(strikes_, [&](const auto& kv) {
      return kv.second.paused_until <= now && kv.second.last + kFailPause <= now;
    });
  Strikes& s = strikes_[key];
  if (s.last + kFailPause <= now) s.count = 0;  // a quiet spell starts the count again
  s.last = now;
  // With a limit of 5, four strikes only count; the fifth starts the pause and resets the count,
  // so five more attempts are possible after it.
  if (++s.count >= limit) {
    s.paused_until = now + kFailPause;
    s.count = 0;
  }
}

json Api::loginVerify(Ctx& c) {
  // An unconfirmed token is a plain "false", so the login screen drops it without a warning.
  try {
    authenticate(c.req.bearer);
    return true;
  } catch (const Unauthorized&) {
    return false;
  }
}

// ---- base data ----

static json userJson(Db& db, int64_t id) {
  auto s = db.prepare(
      "SELECT u.id, u.name, u.frame, u.role, u.user, u.avatar, u.person, u.warehouse, u.tel, u.field, u.state, "
      "u.data, w.name, p.name FROM user u LEFT JOIN warehouse w ON w.id = u.warehouse "
      "LEFT JOIN person p ON p.id = u.person WHERE u.id = ?");
  s.args(id);
  if (!s.step()) refuse("用户不存在");
  json field = json::parse(s.text(9), nullptr, false);
  if (!field.is_object()) field = json::object();
  for (const char* k : {"a", "b", "c", "d", "e"})
    if (!field.contains(k)) field[k] = "";
  json u = {{"id", s.i64(0)}, {"name", s.text(1)}, {"frame", s.i64(2)}, {"role", s.i64(3)}, {"user", s.text(4)},
            {"pwd", ""}, {"avatar", s.text(5)}, {"tel", s.text(8)}, {"field", field}, {"state", s.i64(10) == 1},
            {"data", s.text(11)}};
  u["person"] = s.null(6) ? json("") : json(s.i64(6));
  u["person_data"] = s.null(6) ? json::object() : json{{"id", s.i64(6)}, {"name", s.text(13)}};
  u["warehouse"] = s.null(7) ? json("") : json(s.i64(7));
  u["warehouse_data"] = s.null(7) ? json::object() : json{{"id", s.i64(7)}, {"name", s.text(12)}};
  u["account"] = "";
  return u;
}

json Api::serviceBase(Ctx& c) {
  json sys = setting("sys");
  sys["report"] = json::object();
  for (const char* g : {"web", "app", "pos"})
    sys["report"][g] = {{"scene", opt_.report_scene}, {"add", opt_.report_add}, {"port", opt_.report_port}};
  json user = userJson(db_, c.user);
  json role = json::object();
  {
    auto s = db_.prepare("SELECT id, name, fun FROM role WHERE id = ?");
    s.args(user["role"].get<int64_t>());
    if (s.step()) role = {{"id", s.i64(0)}, {"name", s.text(1)}, {"fun", json::parse(s.text(2))}};
  }
  json category = json::array();
  {
    auto s = db_.prepare("SELECT id, pid, name, sort FROM category ORDER BY sort, id");
    while (s.step()) category.push_back({{"id", s.i64(0)}, {"pid", s.i64(1)}, {"name", s.text(2)}, {"sort", s.i64(3)}});
  }
  json warehouse = json::array();
  {
    auto s = db_.prepare("SELECT id, name, number, contacts, tel, address FROM warehouse ORDER BY id");
    while (s.step())
      warehouse.push_back({{"id", s.i64(0)}, {"name", s.text(1)}, {"number", s.text(2)}, {"contacts", s.text(3)},
                           {"tel", s.text(4)}, {"address", s.text(5)}});
  }
  json soft = setting("soft");
  return {{"sys", sys},           {"user", user},   {"role", role},   {"category", category},
          {"warehouse", warehouse}, {"field", setting("field")},
          {"about", {{"soft", {{"product", soft.value("product", "")}, {"edition", soft.value("edition", "")},
                               {"version", soft.value("version", "")}, {"key", soft.value("key", "")}}}}}};
}

// ---- the signed-in user's own record ----

json Api::userInfo(Ctx& c) {
  auto id = queryId(c.req, "id");
  if (!id || *id == 0) refuse("参数[id]不正确");
  if (*id != c.user) refuse("只能查看自己的用户资料", "warning");
  return userJson(db_, *id);
}

json Api::userSave(Ctx& c) {
  auto id = parseId(member(c.body, "id"));
  if (!id) refuse("参数[id]不正确");
  if (*id != c.user) refuse("只能修改自己的用户资料", "warning");
  std::string name = textMember(c.body, "name", 50), user = textMember(c.body, "user", 50),
              pwd = textMember(c.body, "pwd", 200);
  if (name.empty()) refuse("请输入用户名称", "warning");
  if (user.empty()) refuse("请输入用户账号", "warning");
  if (db_.scalar("SELECT id FROM user WHERE user = ? AND id <> ?", user, c.user)) refuse("用户账号已存在", "warning");
  Transaction tx(db_);
  // Role, organisation, warehouse and state are the back-office's to set, not the cashier's.
  db_.run("UPDATE user SET name = ?, user = ? WHERE id = ?", name, user, c.user);
  if (!pwd.empty()) {
    db_.run("UPDATE user SET pwd = ? WHERE id = ?", hashPassword(pwd), c.user);
    db_.run("DELETE FROM session WHERE user = ?", c.user);  // a new password ends every sign-in
  }
  tx.commit();
  return nullptr;
}

// ---- people ----

json Api::personRecord(Ctx& c) {
  ListQuery q{.select = "id, name, number, tel, data", .from = " FROM person", .order = "id", .ids = {},
              .match = " AND (name LIKE ? ESCAPE '\\' OR number LIKE ? ESCAPE '\\')", .match_binds = 2};
  // the terminal asks for every person in one page
  return listPage(db_, q, c.req, 1000000, [](const Stmt& s) {
    return json{{"id", s.i64(0)}, {"name", s.text(1)}, {"number", s.text(2)}, {"tel", s.text(3)}, {"data", s.text(4)}};
  });
}

json Api::customerRecord(Ctx& c) {
  ListQuery q{.select = "id, name, number, tel, grade, money, integral, data", .from = " FROM customer",
              .order = "id", .ids = {},
              .match = " AND (name LIKE ? ESCAPE '\\' OR number LIKE ? ESCAPE '\\' OR tel LIKE ? ESCAPE '\\')",
              .match_binds = 3};
  return listPage(db_, q, c.req, 1000, [](const Stmt& s) {
    return json{{"id", s.i64(0)}, {"name", s.text(1)}, {"number", s.text(2)}, {"tel", s.text(3)},
                {"grade", s.text(4)}, {"money", unscale(s.i64(5))}, {"integral", unscale(s.i64(6))},
                {"data", s.text(7)}};
  });
}

}  // namespace orvelin::bo
