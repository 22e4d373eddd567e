#include "fixture.h"
#include "store.h"

namespace orvelin::bo::test {

using Auth = Backoffice;

TEST_F(Auth, CaptchaIsAPngDataUriWithAKey) {
  Answer a = get("login/captcha");
  ASSERT_EQ(a.state(), "success");
  EXPECT_EQ(a.info()["img"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(a.info()["key"].get<std::string>().size(), 32u);
  EXPECT_NE(get("login/captcha").info()["key"], a.info()["key"]);
}

TEST_F(Auth, LoginBaseOffersTheTerminalVersion) {
  Answer a = get("login/base");
  ASSERT_EQ(a.state(), "success");
  EXPECT_EQ(a.info()["soft"]["pos"], "1.0.2");
  EXPECT_TRUE(a.info()["base"].contains("title"));
  EXPECT_TRUE(a.info()["base"].contains("slogan"));
  EXPECT_FALSE(a.info()["soft"].contains("key"));  // the print token is for signed-in users only
}

TEST_F(Auth, SignInGivesATokenThatVerifies) {
  std::string t = login();
  ASSERT_FALSE(t.empty());
  Answer v = get("login/verify", t);
  EXPECT_EQ(v.state(), "success");
  EXPECT_EQ(v.info(), true);
}

TEST_F(Auth, RefusedSignIns) {
  struct Case { const char* name; json body; const char* message; };
  auto key = [&] { return get("login/captcha").info()["key"]; };
  std::vector<Case> cases = {
      {"wrong password", {{"user", "demo"}, {"pwd", "nope123"}, {"code", kCaptcha}, {"key", key()}}, "用户账号或密码不正确"},
      {"unknown user", {{"user", "ghost"}, {"pwd", "demo123"}, {"code", kCaptcha}, {"key", key()}}, "用户账号或密码不正确"},
      {"wrong captcha", {{"user", "demo"}, {"pwd", "demo123"}, {"code", "ZZZZ"}, {"key", key()}}, "验证码错误或已过期"},
      {"unknown key", {{"user", "demo"}, {"pwd", "demo123"}, {"code", kCaptcha}, {"key", "abc"}}, "验证码错误或已过期"},
      {"empty captcha", {{"user", "demo"}, {"pwd", "demo123"}, {"code", ""}, {"key", key()}}, "请输入验证码"},
      {"empty account", {{"user", ""}, {"pwd", "demo123"}, {"code", kCaptcha}, {"key", key()}}, "请输入用户账号"},
      {"number as account", {{"user", 5}, {"pwd", "demo123"}, {"code", kCaptcha}, {"key", key()}}, "参数[user]格式不正确"},
      {"injection as account", {{"user", "demo' OR '1'='1"}, {"pwd", "x' OR '1'='1"}, {"code", kCaptcha}, {"key", key()}},
       "用户账号或密码不正确"},
  };
  for (const auto& c : cases) {
    Answer a = post("login/check", c.body);
    EXPECT_EQ(a.status, 200) << c.name;
    EXPECT_NE(a.state(), "success") << c.name;
    EXPECT_EQ(a.message(), c.message) << c.name;
  }
}

TEST_F(Auth, CaptchaAnswersAreSingleUse) {
  json key = get("login/captcha").info()["key"];
  json body = {{"user", "demo"}, {"pwd", "wrong!!"}, {"code", kCaptcha}, {"key", key}, {"mode", "pos"}};
  EXPECT_EQ(post("login/check", body).message(), "用户账号或密码不正确");
  body["pwd"] = "demo123";  // the right password with a used captcha
  EXPECT_EQ(post("login/check", body).message(), "验证码错误或已过期");
}

TEST_F(Auth, ProtectedEndpointsAnswer401WithoutAValidToken) {
  for (const char* path : {"service/base", "service/goodsList", "customer/record?page=1&size=1",
                           "person/record", "sheet/record?key=retail", "user/info?id=1"}) {
    EXPECT_EQ(get(path).status, 401) << path;
    EXPECT_EQ(get(path, "not-a-token").status, 401) << path;
  }
  Answer a = post("retail/save", json::object());
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(a.state(), "error");  // still an Envelope
}

TEST_F(Auth, ExpiredTokenIsRefusedAndVerifyAnswersFalse) {
  std::string t = login();
  ASSERT_EQ(get("service/base", t).status, 200);
  api_->db().run("UPDATE session SET expires = 0");
  EXPECT_EQ(get("service/base", t).status, 401);
  Answer v = get("login/verify", t);
  EXPECT_EQ(v.status, 200);  // no 401 here: the login screen drops the token quietly
  EXPECT_EQ(v.info(), false);
}

TEST_F(Auth, PasswordsAreStoredAsSaltedHashes) {
  auto s = api_->db().prepare("SELECT pwd FROM user WHERE user = 'demo'");
  ASSERT_TRUE(s.step());
  std::string stored = s.text(0);
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u);
  EXPECT_EQ(stored.find("demo123"), std::string::npos);
}

TEST_F(Auth, ServiceBaseCarriesEverythingTheConsoleReads) {
  Answer a = get("service/base", token());
  ASSERT_EQ(a.state(), "success");
  const json& i = a.info();
  for (const char* k : {"fun", "pay", "report", "base"}) EXPECT_TRUE(i["sys"].contains(k)) << k;
  for (const char* k : {"digit", "itx", "etx", "gst", "price", "iro"}) EXPECT_TRUE(i["sys"]["fun"].contains(k)) << k;
  for (const char* k : {"cash", "wechat", "alipay", "bank", "other"}) {
    EXPECT_TRUE(i["sys"]["pay"][k]["state"].is_boolean()) << k;
    EXPECT_TRUE(i["sys"]["pay"][k].contains("account")) << k;
  }
  EXPECT_EQ(i["sys"]["report"]["pos"]["port"], "3676");
  EXPECT_EQ(i["user"]["user"], "demo");
  EXPECT_EQ(i["user"]["pwd"], "");
  EXPECT_EQ(i["user"]["warehouse_data"]["name"], "门店仓");
  EXPECT_TRUE(i["user"].contains("frame"));
  EXPECT_TRUE(i["user"].contains("person"));
  EXPECT_EQ(i["role"]["fun"]["goods"]["see"], true);
  EXPECT_EQ(i["category"].size(), 10u);
  EXPECT_EQ(i["warehouse"].size(), 2u);
  ASSERT_TRUE(i["field"].is_array());
  EXPECT_EQ(i["field"][0]["config"].size(), 5u);
  for (const char* k : {"product", "edition", "version", "key"}) EXPECT_TRUE(i["about"]["soft"][k].is_string()) << k;
}

TEST_F(Auth, UserInfoAndSave) {
  std::string t = token();
  Answer info = get("user/info?id=1", t);
  ASSERT_EQ(info.state(), "success");
  EXPECT_EQ(info.info()["pwd"], "");
  EXPECT_EQ(get("user/info?id=2", t).state(), "warning");

  json rec = info.info();
  rec["name"] = "新名字";
  rec["role"] = 2;  // not the cashier's to change
  rec["extra"] = "kept by the terminal";
  ASSERT_EQ(post("user/save", rec, t).state(), "success");
  Answer again = get("user/info?id=1", t);
  EXPECT_EQ(again.info()["name"], "新名字");
  EXPECT_EQ(again.info()["role"], 1);

  struct Case { const char* field; json value; const char* message; };
  for (const Case& c : std::vector<Case>{{"name", "", "请输入用户名称"}, {"user", "", "请输入用户账号"},
                                         {"name", 7, "参数[name]格式不正确"},
                                         {"id", 99, "只能修改自己的用户资料"}}) {
    json r = rec;
    r[c.field] = c.value;
    EXPECT_EQ(post("user/save", r, t).message(), c.message) << c.field;
  }

  rec["pwd"] = "secret99";
  ASSERT_EQ(post("user/save", rec, t).state(), "success");
  EXPECT_EQ(get("service/base", t).status, 401);  // a new password ends the sign-in
  EXPECT_FALSE(login("demo", "secret99").empty());
}

}  // namespace orvelin::bo::test

namespace orvelin::bo::test {

class ShortCaptcha : public Backoffice {
 protected:
  void configure(Options& o) override { o.captcha_ttl = 0; }
};

TEST_F(ShortCaptcha, ExpiredCaptchaIsRefused) {
  json key = get("login/captcha").info()["key"];
  Answer a = post("login/check", {{"user", "demo"}, {"pwd", "demo123"}, {"code", kCaptcha}, {"key", key}});
  EXPECT_EQ(a.message(), "验证码错误或已过期");
}

}  // namespace orvelin::bo::test

namespace orvelin::bo::test {

// A table of 40 captchas, filled from other addresses (all of 127.0.0.0/8 is
// loopback, so a local program has as many addresses as it likes).
class FullCaptchaTable : public Backoffice {
 protected:
  void configure(Options& o) override { o.captchas_max = 40; }
  Answer captchaFrom(const std::string& address) {
    ApiRequest r{"GET", "login/captcha", {}, "", "", address};
    ApiReply reply = api_->handle(r);
    Answer a;
    a.status = reply.status;
    a.body = reply.body;
    return a;
  }
};

TEST_F(FullCaptchaTable, NewCaptchasAreRefusedRatherThanALiveOneDropped) {
  Answer mine = get("login/captcha");  // the cashier's, the oldest
  for (int i = 0; i < 39; ++i) ASSERT_EQ(captchaFrom("127.0.1." + std::to_string(i / 20)).state(), "success") << i;
  for (const char* address : {"127.0.2.1", "127.0.0.1"})
    EXPECT_EQ(captchaFrom(address).message(), "验证码请求过于频繁，请稍后再试") << address;
  Answer a = post("login/check", {{"user", "demo"}, {"pwd", "demo123"}, {"code", kCaptcha}, {"key", mine.info()["key"]}});
  EXPECT_EQ(a.state(), "success") << a.message();
  EXPECT_EQ(captchaFrom("127.0.2.1").state(), "success");  // answering it made room
}

}  // namespace orvelin::bo::test
