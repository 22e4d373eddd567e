// The receipt template language: any template text, rendered with the data
// after a NUL byte in the input (JSON), or with a sale's data when there is none.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "receipt.h"

using namespace orvelin::printer;
using nlohmann::json;

namespace {

const json& saleData() {
  static const json data = json::parse(R"({
    "shop": "示例门店", "number": "LS-0001", "time": "2026-01-02 10:30", "cashier": "演示",
    "customer": {"name": "张三", "tel": "13800000000"},
    "rows": [
      {"name": "矿泉水 550ml", "nums": 2, "price": "1.50", "total": "3.00", "serials": ["A1", "A2"]},
      {"name": "笔记本", "nums": 1, "price": "12.80", "total": "12.80", "serials": []}
    ],
    "total": "15.80", "paid": "20", "change": "4.20", "pays": [{"name": "现金", "money": "20"}],
    "notes": "谢谢惠顾", "flag": true, "none": null
  })");
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  json own;
  if (nul != std::string_view::npos) {
    own = json::parse(input.substr(nul + 1), nullptr, false);
    if (!own.is_object()) return 0;  // a job's data is always an object
  }
  try {
    const Template tpl = Template::parse(input.substr(0, nul));
    std::size_t bytes = 0;
    for (const Line& line : tpl.render(nul == std::string_view::npos ? saleData() : own)) bytes += line.text.size() + 1;
    if (bytes > kMaxReceiptBytes) std::abort();
  } catch (const TemplateError&) {
  } catch (const std::length_error&) {
  }
  return 0;
}
