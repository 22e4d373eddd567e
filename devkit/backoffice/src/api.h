// The back-office's HTTP JSON interface, independent of the HTTP library.
#pragma once
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include "options.h"
#include "request.h"
#include "store.h"
#include "util.h"

namespace orvelin::bo {

struct ApiReply {
  int status = 200;
  json body;
};

// Thrown by handlers when the sign-in token is missing or no longer valid.
struct Unauthorized {};

class Api {
 public:
  explicit Api(const Options& opt);
  ApiReply handle(const ApiRequest& req);
  // Whether some method of this path ("retail/save", after "/api/") is served.
  static bool serves(const std::string& path);
  // Ends every wait of a slow payment service or a stall at once (the server is stopping).
  void release();
  Db& db() { return db_; }
  const Options& options() const { return opt_; }

  struct Ctx {
    const ApiRequest& req;
    json body;          // parsed POST body (object), null for GET
    int64_t user = 0;   // signed-in user, 0 on public endpoints
    json extra = json::object();  // members for the top level of the Envelope
    std::unique_lock<std::mutex>* lock = nullptr;  // the server lock, held while a handler runs
  };

  // Captchas one address may hold unanswered (all addresses together: Options);
  // a full table makes room by the oldest only when it is older than kCaptchaKept.
  static constexpr size_t kCaptchasPerAddress = 30;
  static constexpr int64_t kCaptchaKept = 120;
  // Sign-in attempts that fail before a pause, per account and per address, and the pause.
  static constexpr int kFailsPerAccount = 5;
  static constexpr int kFailsPerAddress = 20;
  static constexpr int64_t kFailPause = 300;

 private:
  using Handler = json (Api::*)(Ctx&);
  struct Route { Handler fn; bool auth; };
  static const std::map<std::string, Route>& routes();  // "GET login/base"

  int64_t authenticate(const std::string& bearer);

  // sign-in and base data
  json loginCaptcha(Ctx&);
  json loginBase(Ctx&);
  json loginCheck(Ctx&);
  json loginVerify(Ctx&);
  json serviceBase(Ctx&);
  json userInfo(Ctx&);
  json userSave(Ctx&);
  json personRecord(Ctx&);
  json customerRecord(Ctx&);
  // goods
  json goodsList(Ctx&);
  json goodsScan(Ctx&);
  json goodsPrice(Ctx&);
  json stockList(Ctx&);
  json goodsRecord(int64_t id);
  // retail documents and printing
  json retailSave(Ctx&);
  json retailExamine(Ctx&);
  json retailRecord(Ctx&);
  json retailList(Ctx&);
  json sheetRecord(Ctx&);
  json sheetShop(Ctx&);
  // simulated payment service
  json payWechat(Ctx& c) { return pay(c, "wechat"); }
  json payAlipay(Ctx& c) { return pay(c, "alipay"); }
  json queryWechat(Ctx& c) { return payQuery(c, "wechat"); }
  json queryAlipay(Ctx& c) { return payQuery(c, "alipay"); }
  json pay(Ctx&, const std::string& service);
  json payQuery(Ctx&, const std::string& service);

  json setting(const std::string& key);
  void hold(int64_t ms);  // sleeps, unless release() was called


  Options opt_;
  Db db_;
  std::mutex mu_;  // one request at a time touches the database and the captcha table
  struct Captcha { std::string answer; int64_t expires; std::string address; };
  std::unordered_map<std::string, Captcha> captchas_;
  std::deque<std::string> captcha_order_;  // keys oldest first; answered ones linger until reached
  std::unordered_map<std::string, size_t> captchas_by_address_;
  void dropCaptcha(const std::string& key);
  void expireCaptchas(int64_t now);
  // failed sign-ins, keyed "u:" + account or "a:" + address
  struct Strikes { int count = 0; int64_t last = 0, paused_until = 0; };
  std::unordered_map<std::string, Strikes> strikes_;
  bool paused(const std::string& key, int64_t now) const;
  void strike(const std::string& key, int limit, int64_t now);
  std::mt19937_64 rng_;
  std::mutex hold_mu_;
  std::condition_variable hold_cv_;
  bool released_ = false;
};

}  // namespace orvelin::bo
