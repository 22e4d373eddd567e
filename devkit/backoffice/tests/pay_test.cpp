/*
 * Drives the wechat and alipay payment endpoints over the fixture's HTTP calls. A charge answers
 * with a payment number, and later queries of that number move the payment on until it is paid or
 * fails. The code's last digit selects the outcome, so a test picks a behaviour by picking a code.
 * A payment found paid can then settle one retail document, which ties these endpoints to saving a
 * sale. The slow variant changes the delay and the poll count through configure and checks timing
 * and concurrency.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "fixture.h"
#include "seed.h"

namespace orvelin::bo::test {

class Pay : public Backoffice {
 protected:
  // Uses the steady clock, so a change of the system time during the call cannot distort the
  // result. The call runs on the caller's thread and is over when this returns.
  double secondsOf(const std::function<void()>& call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The amount is json rather than a number so that tests can also send text such as "abc" or a
  // number such as 1e300. The default goes out as text and comes back as the number 12.5.
  Answer charge(const std::string& service, const std::string& code, json money = "12.5") {
    return post(service + "/pay",
                {{"name", "零售单"}, {"type", "retail"}, {"form", nullptr}, {"money", money}, {"code", code}}, token());
  }
  Answer query(const std::string& service, const std::string& number) {
    return get(service + "/query?number=" + enc(number), token());
  }
};

// What the status queries answer, poll after poll, for each last digit of the code.
TEST_F(Pay, OutcomeFollowsTheLastDigitOfTheCode) {
  // The length of polls is also the number of queries sent. A repeated last entry checks that an
  // outcome holds: for the code ending in 782 the third query pays and the fourth must still say
  // paid.
  struct Case { std::string service, code; std::vector<std::string> polls; };
  // "paid", "wait", or the ts of a failure; "refused" for an Envelope refusal
  std::vector<Case> cases = {
      {"wechat", "134567890123456781", {"paid", "paid"}},
      {"wechat", "134567890123456782", {"wait", "wait", "paid", "paid"}},
      {"wechat", "134567890123456783", {"PAYERROR", "PAYERROR"}},
      {"wechat", "134567890123456784", {"refused"}},
      {"wechat", "134567890123456787", {"wait", "wait", "wait", "wait"}},
      {"alipay", "2812345678901234561", {"paid"}},
      {"alipay", "2812345678901234562", {"wait", "wait", "paid"}},
      {"alipay", "2812345678901234563", {"TRADE_CLOSED"}},
      {"alipay", "2812345678901234569", {"wait", "wait", "wait"}},
  };
  for (const auto& c : cases) {
    // The charge succeeds even for codes that fail later; the failure shows up in the queries.
    Answer p = charge(c.service, c.code);
    ASSERT_EQ(p.state(), "success") << c.code;
    std::string number = p.info();
    // One query per entry, in order. An extra query in this loop would shift the expectations,
    // because querying is what brings a waiting payment to paid.
    for (size_t i = 0; i < c.polls.size(); ++i) {
      Answer q = query(c.service, number);
      std::string what = c.polls[i];
      SCOPED_TRACE(c.code + " poll " + std::to_string(i + 1));
      if (what == "refused") {
        EXPECT_EQ(q.state(), "error");
        continue;
      }
      // A failed or waiting payment still answers "success" here. The outcome is in info's state,
      // with the reason beside info in ts.
      ASSERT_EQ(q.state(), "success");
      EXPECT_EQ(q.info()["state"], what == "paid" ? 1 : 0);
      if (what == "paid") {
        EXPECT_EQ(q.info()["money"], 12.5);
        EXPECT_EQ(q.info()["number"], number);
      } else if (what != "wait") {
        EXPECT_EQ(q.body["ts"], what);
      } else {
        // Waiting and failed payments share state 0, so ts is what tells them apart.
        EXPECT_NE(q.body["ts"], c.service == "wechat" ? "PAYERROR" : "TRADE_CLOSED");
      }
    }
  }
}

TEST_F(Pay, ChargesAreRefusedBeforeAnyPayment) {
  struct Case { std::string service, code; json money; std::string state; };
  // A "warning" marks input turned down by its form, an "error" a refusal by the service. The
  // alipay rows pass 22 and 23 digits and turn down 25.
  std::vector<Case> cases = {
      {"wechat", "134567890123456780", "10", "error"},    // ends in 0: refused by the service
      {"alipay", "2812345678901234560", "10", "error"},
      {"wechat", "16456789012345678", "10", "warning"},   // 17 digits
      {"wechat", "164567890123456781", "10", "warning"},  // starts 16
      {"alipay", "241234567890123451", "10", "warning"},  // starts 24
      {"alipay", "2812345678901234567891", "10", "success"},  // 22 digits is fine
      {"alipay", "28123456789012345678912", "10", "success"},
      {"alipay", "2812345678901234567891234", "10", "warning"},  // 25 digits
      {"wechat", "134567890123456781", "0", "warning"},
      {"wechat", "134567890123456781", "-5", "warning"},
      {"wechat", "134567890123456781", "abc", "warning"},
      {"wechat", "134567890123456781", 1e300, "warning"},
      {"wechat", "' OR 1=1 --", "10", "warning"},
  };
  // Several rows share one code, so the amount is printed as well to identify the failing row.
  for (const auto& c : cases) EXPECT_EQ(charge(c.service, c.code, c.money).state(), c.state) << c.code << " " << c.money;
  EXPECT_EQ(query("wechat", "WX-none").message(), "支付单不存在");
  Answer p = charge("wechat", "134567890123456781");
  EXPECT_EQ(query("alipay", p.info()).message(), "支付单不存在");  // numbers belong to their service
}

TEST_F(Pay, APaidPaymentSettlesOneSaleOnly) {
  json g = get("service/goodsList?page=1&size=1&fields[]=" + demoGoodsNumber(6), token()).info()["data"][0];
  double p = g["retail"];
  // One piece without tax or discount makes price, total and tax-inclusive total all equal p, so
  // one payment of p covers the sale exactly.
  json row = {{"goods", g["id"]}, {"spec", ""}, {"cell", ""}, {"warehouse", 1}, {"price", p}, {"tpe", p},
              {"nums", 1}, {"serial", json::array()}, {"batch", ""}, {"mfg", ""}, {"discount", 0}, {"dsc", 0},
              {"total", p}, {"tax", 0}, {"tat", 0}, {"tpt", p}, {"integral", 0}, {"field", json::object()}, {"data", ""}};
  std::string number = charge("wechat", "101234567890123451", p).info();
  json line = {{"type", "wechat"}, {"money", p}, {"number", number}, {"account", 3}};
  json form = {{"id", 0}, {"customer", ""}, {"time", today()}, {"total", p}, {"discount", 0}, {"cbc", 0},
               {"actual", p}, {"money", p}, {"integral", 0}, {"accounts", {line}}, {"person", ""}, {"data", ""}};
  json body = {{"form", form}, {"info", {row}}, {"cost", json::array()}};
  // The order of the next four calls matters. The charge alone does not count as paid, the query
  // makes it so, and the same body is then accepted once. As id stays 0, the last save is a new
  // document that reuses the payment.
  EXPECT_EQ(post("retail/save", body, token()).message(), "微信支付单[" + number + "]未支付");
  ASSERT_EQ(query("wechat", number).info()["state"], 1);
  EXPECT_EQ(post("retail/save", body, token()).state(), "success");
  EXPECT_EQ(post("retail/save", body, token()).message(), "微信支付单[" + number + "]已被使用");

  // nor twice in one document
  std::string other = charge("wechat", "101234567890123451", p).info();
  // This payment is paid and not yet used, so the refusal below comes from its standing twice in
  // the list.
  ASSERT_EQ(query("wechat", other).info()["state"], 1);
  line["number"] = other;
  body["form"]["accounts"] = {line, line};
  // The header's money has to equal the sum of the payment lines, here p + p.
  body["form"]["money"] = 2 * p;
  EXPECT_EQ(post("retail/save", body, token()).message(), "微信支付单[" + other + "]重复");
}

// --pay-delay-ms and --pay-polls: a slow service that pays a code ending in 2
// at the fourth status request.
class SlowPay : public Pay {
 protected:
  void configure(Options& o) override {
    o.pay_delay_ms = 600;
    o.pay_polls = 4;
  }
};

TEST_F(SlowPay, AnswersLateAndPaysAtTheConfiguredRequest) {
  token();
  std::string number;
  // Only a lower bound is checked, so a busy machine cannot fail the test by being slow.
  EXPECT_GE(secondsOf([&] { number = charge("alipay", "2812345678901234562").info(); }), 0.6);
  for (int poll = 1; poll <= 4; ++poll) {
    SCOPED_TRACE("poll " + std::to_string(poll));
    Answer q;
    EXPECT_GE(secondsOf([&] { q = query("alipay", number); }), 0.6);
    EXPECT_EQ(q.info()["state"], poll < 4 ? 0 : 1);
  }
}

TEST_F(SlowPay, OtherRequestsAreNotHeldBack) {
  // The main thread keeps its own copy of the token, so it does not call token() while the other
  // thread's query does.
  std::string t = token();
  std::string number = charge("wechat", "134567890123456787").info();
  // Atomic because one thread writes it while the other reads it.
  std::atomic<bool> answered = false;
  std::thread slow([&] {
    query("wechat", number);
    answered = true;
  });
  // 100 ms of the 600 ms delay pass here, which leaves about 500 ms for the other request to be
  // answered first.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the query is in and waiting
  EXPECT_EQ(get("service/base", t).state(), "success");
  // These checks must not be ASSERTs: returning before the join would destroy a joinable thread,
  // and that ends the whole program.
  EXPECT_FALSE(answered) << "a delayed payment answer held back another request";
  slow.join();
  EXPECT_TRUE(answered);
}

}  // namespace orvelin::bo::test
