// A stand-in for the WeChat Pay and Alipay services. The last digit of the
// payment code decides what happens, so every path of the terminal can be tried:
//   0  the charge is refused at once
//   1  paid at the first status query
//   2  waiting, paid at the third status query (--pay-polls)
//   3  the trade fails: "PAYERROR" (WeChat Pay) or "TRADE_CLOSED" (Alipay) in ts
//   4  the status query is refused ("支付单已关闭")
//   5-9 waiting for ever, until the cashier gives up
#include <regex>

#include "api.h"

namespace orvelin::bo {

namespace {

struct Service {
  const char* prefix;
  const char* pattern;
  const char* waiting;
  const char* failed;
};

const Service& serviceOf(const std::string& name) {
  static const Service wechat{"WX", "^1[0-5][0-9]{16}$", "USERPAYING", "PAYERROR"};
  static const Service alipay{"ZFB", "^(2[5-9]|30)[0-9]{14,22}$", "WAIT_BUYER_PAY", "TRADE_CLOSED"};
  return name == "wechat" ? wechat : alipay;
}

}  // namespace

json Api::pay(Ctx& c, const std::string& name) {
  const Service& svc = serviceOf(name);
  std::string code = textMember(c.body, "code", 64);
  if (!std::regex_match(code, std::regex(svc.pattern))) refuse("收款码不正确", "warning");
  auto money = parseScaled(member(c.body, "money"));
  if (!money || *money <= 0) refuse("收款金额不正确", "warning");
  textMember(c.body, "name", 100);
  textMember(c.body, "type", 50);
  char outcome = code.back();
  if (outcome == '0') refuse("支付失败：付款码已失效，请让顾客刷新付款码", "error");
  int64_t next = db_.scalar("SELECT COALESCE(MAX(id), 0) + 1 FROM payment").value_or(1);
  std::string stamp = nowText();
  std::string digits;
  for (char ch : stamp)
    if (ch >= '0' && ch <= '9') digits += ch;
  std::string seq = std::to_string(next);
  std::string number = svc.prefix + digits + std::string(seq.size() < 6 ? 6 - seq.size() : 0, '0') + seq;
  db_.run("INSERT INTO payment(number, service, user, money, code, created) VALUES (?,?,?,?,?,?)", number, name,
          c.user, *money, code, stamp);
  return number;
}

json Api::payQuery(Ctx& c, const std::string& name) {
  const Service& svc = serviceOf(name);
  std::string number = queryValue(c.req, "number").value_or("");
  if (number.empty() || number.size() > 64) refuse("参数[number]不正确");
  auto p = db_.prepare("SELECT id, money, code, polls, state FROM payment WHERE number = ? AND service = ? AND user = ?");
  p.args(number, name, c.user);
  if (!p.step()) refuse("支付单不存在");
  int64_t id = p.i64(0), money = p.i64(1), polls = p.i64(3) + 1, state = p.i64(4);
  char outcome = p.text(2).back();
  db_.run("UPDATE payment SET polls = ? WHERE id = ?", polls, id);
  if (state == 0) {
    if (outcome == '1' || (outcome == '2' && polls >= opt_.pay_polls)) state = 1;
    if (outcome == '3') state = 2;
    if (state != 0) db_.run("UPDATE payment SET state = ? WHERE id = ?", state, id);
  }
  if (outcome == '4') refuse("支付单已关闭", "error");
  json info = {{"state", state == 1 ? 1 : 0}, {"money", unscale(money)}, {"number", number}};
  c.extra["ts"] = state == 1 ? "SUCCESS" : state == 2 ? svc.failed : svc.waiting;
  return info;
}

}  // namespace orvelin::bo
