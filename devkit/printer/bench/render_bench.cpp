// Prints how long the retail receipt takes to render and encode for a few
// sale sizes. Figures only; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "codec.h"
#include "jobs.h"

using namespace orvelin::printer;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The stages are chained: the parsed template renders the receipt, and that receipt feeds both
// encoders. Each stage is timed by itself and its total divided by the number of runs.
int main() {
  std::ifstream in(RETAIL_TEMPLATE);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string tpl = ss.str();

  std::printf("%6s %12s %12s %12s %12s\n", "rows", "parse us", "render us", "html us", "esc us");
  for (int rows : {1, 10, 100, 1000}) {
    // The rows member is absent here. The first push_back below finds a null value, which
    // nlohmann::json turns into an array.
    json data = {{"shop", {{"name", "奥维林便利店"}, {"footer", "谢谢惠顾"}}},
                 {"retail", {{"number", "LS202612140001"}, {"user", "收银员甲"}, {"total", 0}}}};
    for (int k = 0; k < rows; ++k)
      data["retail"]["rows"].push_back({{"name", "农夫山泉天然饮用水550ml " + std::to_string(k)},
                                        {"spec", "24瓶"}, {"unit", "箱"}, {"nums", 1 + k % 3},
                                        {"price", 29.9}, {"total", 29.9 * (1 + k % 3)},
                                        {"serial", k % 5 ? "" : "SN0001,SN0002"}});
    // Small sales repeat more often so that the averages settle: 1 row gives 20000 runs, 1000 rows
    // give 20. The floor of 5 applies only above 4000 rows.
    const int runs = std::max(5, 20000 / rows);
    double parse = 0, render = 0, html = 0, esc = 0;
    for (int r = 0; r < runs; ++r) {
      auto t0 = Clock::now();
      Template t = Template::parse(tpl);
      auto t1 = Clock::now();
      std::vector<Receipt> receipts{t.render(data)};
      auto t2 = Clock::now();
      // The HTML figure includes Base64, as in a document job; the ESC figure below likewise
      // includes the GB18030 conversion and the hex step.
      std::string page = base64Encode(receiptsHtml("零售单", receipts));
      auto t3 = Clock::now();
      std::string hex = hexUpper(receiptsEsc(receipts, EscEncoding::Gb18030));
      auto t4 = Clock::now();
      auto us = [](auto a, auto b) { return std::chrono::duration<double, std::micro>(b - a).count(); };
      parse += us(t0, t1);
      render += us(t1, t2);
      html += us(t2, t3);
      esc += us(t3, t4);
    }
    std::printf("%6d %12.1f %12.1f %12.1f %12.1f\n", rows, parse / runs, render / runs, html / runs,
                esc / runs);
  }
}
