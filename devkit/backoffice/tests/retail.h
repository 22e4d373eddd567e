// A back-office fixture with helpers for retail documents: rows, headers, saving.
#pragma once
#include <cmath>

#include "fixture.h"
#include "seed.h"

namespace orvelin::bo::test {

// Rounds to two decimals so that binary fractions do not pile up in sums: money(0.1 + 0.2) is 0.3,
// not 0.30000000000000004.
inline double money(double v) { return std::round(v * 100) / 100; }

// The usual path is row, form, save, examine. The info of a successful save is the document's id,
// which examine takes.
class Retail : public Backoffice {
 protected:
  json goods(int i) {
    return get("service/goodsList?page=1&size=1&fields[]=" + demoGoodsNumber(i), token()).info()["data"][0];
  }
  // A row at the goods' retail price, no tax or discount, so totals are easy to check.
  json row(int i, double nums, int64_t warehouse = 1, json serial = json::array()) {
    json g = goods(i);
    double p = g["retail"].get<double>();
    json r = {{"goods", g["id"]}, {"spec", ""}, {"cell", ""}, {"warehouse", warehouse}, {"price", p}, {"tpe", p},
              {"nums", nums}, {"serial", serial}, {"batch", ""}, {"mfg", ""}, {"discount", 0}, {"dsc", 0},
              {"total", money(p * nums)}, {"tax", 0}, {"tat", 0}, {"tpt", money(p * nums)}, {"integral", 0},
              {"field", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}}}, {"data", ""}};
    // Details that the goods require are filled in, so the row passes as it stands, with the first
    // specification and unit listed. Serial numbers are the exception: the caller has to pass
    // them.
    if (!g["spec_list"].empty()) r["spec"] = g["spec_list"][0]["id"];
    if (!g["cell_list"].empty()) r["cell"] = g["cell_list"][0]["id"];
    if (g["batch"]) r["batch"] = "B2026";
    if (g["pov"]) r["mfg"] = "2026-12-01";
    return r;
  }
  // The sale's header, paid in cash unless payment lines are given.
  json form(const json& rows, json customer = "", json accounts = nullptr) {
    double total = 0;
    for (const auto& r : rows) total = money(total + r["tpt"].get<double>());
    // A null list stands for one cash line over the full total, so nothing is left to pay.
    if (accounts.is_null()) accounts = json::array({{{"type", "cash"}, {"money", total}, {"number", ""}, {"account", 1}}});
    double paid = 0;
    for (const auto& a : accounts) paid = money(paid + a["money"].get<double>());
    // With id 0 the document is new. A test that changes discount or cbc must change actual too,
    // and one that replaces the accounts afterwards must set money again.
    return {{"id", 0}, {"customer", customer}, {"time", today()}, {"number", ""}, {"total", total},
            {"discount", "0"}, {"cbc", "0"}, {"actual", total}, {"money", paid}, {"integral", 0},
            {"accounts", accounts}, {"cost", 0}, {"frame", 1}, {"user", 1}, {"person", 1},
            {"logistic", {{"key", "auto"}, {"number", ""}}}, {"file", json::array()},
            {"field", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}}}, {"data", "测试"}, {"examine", 0},
            {"cse", 0}, {"invoice", 0}};
  }
  Answer save(const json& f, const json& rows) {
    return post("retail/save", {{"form", f}, {"info", rows}, {"cost", json::array()}}, token());
  }
  Answer examine(const json& id) { return post("retail/examine", {{"id", json::array({id})}}, token()); }
  int64_t stock(int goods, int64_t warehouse) {
    // Read straight from the database, in ten-thousandths of a base unit: 2 pieces are 20000. A
    // missing stock row gives -1, which differs from a stock of 0.
    return api_->db().scalar("SELECT nums FROM stock WHERE goods = ? AND warehouse = ?", int64_t(goods), warehouse).value_or(-1);
  }
  json customer(int64_t id) {
    // Customer 2 is looked up as KH0002.
    return get("customer/record?page=1&size=1&fields[]=KH000" + std::to_string(id), token()).info()["data"][0];
  }
};

}  // namespace orvelin::bo::test
