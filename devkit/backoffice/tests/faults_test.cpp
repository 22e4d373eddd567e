// --stall and --drop: a back-office that answers late, or does the work and
// never answers, as the terminal must cope with.
#include <atomic>
#include <chrono>
#include <thread>

#include "retail.h"

namespace orvelin::bo::test {

namespace {

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

class Stalled : public Backoffice {
 protected:
  void configure(Options& o) override { o.stall_ms["service/goodsScan"] = 800; }
};

// More stalled requests at once than the server keeps workers for.
TEST_F(Stalled, AStalledPathAnswersLateAndHoldsUpNoOther) {
  std::string t = token();
  constexpr int kScans = 80;
  std::atomic<int> answered = 0, late = 0;
  std::vector<std::thread> scans;
  for (int i = 0; i < kScans; ++i)
    scans.emplace_back([&] {
      auto start = std::chrono::steady_clock::now();
      Answer a = get("service/goodsScan?value=6900000000069", t);
      late += secondsSince(start) >= 0.8;
      answered += a.state() == "success" && a.info()["goods"]["number"] == "SP000006";
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the scans are in and waiting
  EXPECT_EQ(get("service/base", t).state(), "success");
  EXPECT_EQ(get("service/goodsList?page=1&size=1", t).state(), "success");
  EXPECT_EQ(answered, 0) << "a stalled path held up another";
  for (auto& s : scans) s.join();
  EXPECT_EQ(answered, kScans);
  EXPECT_EQ(late, kScans);
}

class DroppedSave : public Retail {
 protected:
  void configure(Options& o) override { o.drop.insert("retail/save"); }
};

TEST_F(DroppedSave, TheDocumentIsSavedButNoByteOfTheAnswerIsSent) {
  json rows = json::array({row(6, 2)});
  std::string body = json{{"form", form(rows)}, {"info", rows}, {"cost", json::array()}}.dump();
  Wire w = sendRaw(port_, "POST /api/retail/save HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token() +
                               "\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_TRUE(w.closed);
  EXPECT_EQ(w.bytes, "");
  EXPECT_EQ(save(form(rows), rows).status, 0);  // the library's client: no answer

  Answer list = get("retail/list?page=1&size=10", token());
  ASSERT_EQ(list.state(), "success");
  EXPECT_EQ(list.info()["total"], 2);
  EXPECT_EQ(list.info()["data"][0]["total"], rows[0]["tpt"]);
}

// The save comes second on a kept-alive connection: the first request gets its
// answer, the save none, and the connection closes.
TEST_F(DroppedSave, OnAKeptAliveConnectionTheAnswerBeforeGoesOutAndTheSaveDoesNot) {
  json rows = json::array({row(6, 1)});
  std::string body = json{{"form", form(rows)}, {"info", rows}, {"cost", json::array()}}.dump();
  Wire w = sendRaw(port_, "GET /api/login/base HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                           "POST /api/retail/save HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token() +
                               "\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_TRUE(w.closed);
  EXPECT_EQ(w.bytes.rfind("HTTP/1.1 200", 0), 0u) << w.bytes;
  EXPECT_EQ(w.bytes.find("HTTP/1.1", 1), std::string::npos) << "one answer only: " << w.bytes;
  Answer list = get("retail/list?page=1&size=10", token());
  ASSERT_EQ(list.state(), "success");
  EXPECT_EQ(list.info()["total"], 1);
}

}  // namespace orvelin::bo::test
