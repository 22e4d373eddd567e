// Database layout and the deterministic demo shop written on first start.
#pragma once
#include <string>

#include "store.h"

namespace orvelin::bo {

struct SeedOptions {
  std::string demo_password = "demo123";
  std::string template_path;  // retail print template; a built-in one when unreadable
};

void create_schema(Db& db);
// Writes the demo shop when the database is new; true when it did.
bool seed_if_empty(Db& db, const SeedOptions& opt);

// Demo data is generated from the goods' index, so guides and tests can name it.
constexpr int kDemoGoods = 3000;
std::string ean13(const std::string& twelve_digits);
std::string demo_goods_number(int index);                 // SP000001
std::string demo_goods_code(int index);                   // goods barcode
std::string demo_line_code(int index, int line);          // barcode of a price line (line from 1)
std::string demo_serial(int index, int k);                // serial number k (from 1) of a serial goods
// What kind of goods index i is: 0 several specs, 1 several units, 2 both, 3 serial,
// 4 batch, 5 batch + shelf life, otherwise plain.
inline int demo_kind(int i) { return i % 20; }

}  // namespace orvelin::bo
