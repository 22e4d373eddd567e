// Database layout and the deterministic demo shop written on first start.
#pragma once
#include <string>

#include "store.h"

namespace orvelin::bo {

struct SeedOptions {
  std::string demo_password = "demo123";
  std::string template_path;  // retail print template; a built-in one when unreadable
};

void createSchema(Db& db);
// Writes the demo shop when the database is new; true when it did.
bool seedIfEmpty(Db& db, const SeedOptions& opt);

// Demo data is generated from the goods' index, so guides and tests can name it.
constexpr int kDemoGoods = 3000;
std::string ean13(const std::string& twelve_digits);
std::string demoGoodsNumber(int index);                 // SP000001
std::string demoGoodsCode(int index);                   // goods barcode
std::string demoLineCode(int index, int line);          // barcode of a price line (line from 1)
std::string demoSerial(int index, int k);                // serial number k (from 1) of a serial goods
// What kind of goods index i is: 0 several specs, 1 several units, 2 both, 3 serial,
// 4 batch, 5 batch + shelf life, otherwise plain.
inline int demoKind(int i) { return i % 20; }

}  // namespace orvelin::bo
