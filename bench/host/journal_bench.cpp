// Journal writes on the real disk (figures only, no assertions):
//   orvelin-journal-bench [folder] [writes per size]
// The folder defaults to a new one under $TMPDIR or /var/tmp (not a RAM disk:
// the flushes are the cost). For 1, 100 and 300 sale rows it prints
//   write      JournalStore::write (temp file, flush, rename, folder flush)
//   loop       what the window's thread spends on one journal.write call
//   resolved   from the call to its reply running on the loop
#include <stdlib.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "extensions.h"
#include "journal_extension.h"
#include "task_queue.h"

using namespace orvelin;
using bridge::Json;
using Clock = std::chrono::steady_clock;

namespace {

// One sale row as the page keeps it: 45 fields, about 1.2 KB.
Json saleRow(int i) {
  // The index varies the identifying fields and the rest stays constant, so rows differ but have
  // nearly the same size. Row 7 gets goodsId 100007 and barcode 6901234510007.
  return {
      {"rowId", "r-" + std::to_string(i)},       {"goodsId", 100000 + i},
      {"goodsCode", "G" + std::to_string(i)},    {"barcode", "69012345" + std::to_string(10000 + i)},
      {"name", "农夫山泉饮用天然水 550ml 整箱"}, {"shortName", "农夫山泉 550ml"},
      {"spec", "550ml*24"},                      {"unit", "箱"},
      {"unitId", 3},                             {"unitRate", 24},
      {"categoryId", 1201},                      {"categoryName", "饮料/包装水"},
      {"brandId", 88},                           {"brandName", "农夫山泉"},
      {"qty", 2},                                {"basePrice", 36.0},
      {"retailPrice", 39.9},                     {"memberPrice", 37.5},
      {"price", 37.5},                           {"discount", 0.94},
      {"discountAmount", 4.8},                   {"amount", 75.0},
      {"taxRate", 0.13},                         {"taxAmount", 8.63},
      {"costPrice", 28.2},                       {"warehouseId", 2},
      {"warehouseName", "门店仓"},               {"batchNo", "B2024030501"},
      {"productionDate", "2024-01-12"},          {"expiryDate", "2025-01-11"},
      {"serials", Json::array({"SN" + std::to_string(i) + "A", "SN" + std::to_string(i) + "B"})},
      {"salesmanId", 15},                        {"salesmanName", "李四"},
      {"promotionId", 0},                        {"promotionName", ""},
      {"giftOf", nullptr},                       {"isGift", false},
      {"memo", "顾客要求分开装袋，收银台自提，发票抬头另开"},
      {"scannedAt", "2024-03-05T14:30:07.123+08:00"},
      {"priceSource", "member"},
      {"imageUrl", "https://img.shop.example/goods/2024/03/69012345" + std::to_string(10000 + i) + "_800x800.jpg"},
      {"attrs", {{"口味", "原味"}, {"包装", "整箱"}, {"产地", "浙江千岛湖"}}},
      {"supplierName", "杭州千岛湖饮品商贸有限公司"},
      {"priceChangedAt", "2024-02-28T09:00:00.000+08:00"},
  };
}

// Builds the sale as a tree and returns its serialized text, which is what both the direct store
// and the bridge command are given. rows starts as an explicit array, so a sale without rows would
// still hold [] there.
std::string saleValue(int rows) {
  Json sale = {{"header", {{"billNo", "XS20240305-0042"}, {"shopId", 5}, {"cashierId", 7}, {"openedAt", "14:29:51"}}},
               {"customer", {{"id", 4312}, {"name", "张三"}, {"phone", "138****5678"}, {"level", "金卡"}}},
               {"rows", Json::array()}};
  for (int i = 0; i < rows; ++i) sale["rows"].push_back(saleRow(i));
  return sale.dump();
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Collects timings and answers quantiles by nearest rank. at sorts the samples in place, so their
// order of arrival is lost, and it needs at least one sample because size() - 1 would wrap on an
// empty vector.
struct Figures {
  std::vector<double> samples;
  void add(double v) { samples.push_back(v); }
  double at(double q) {
    std::sort(samples.begin(), samples.end());
    // Adding 0.5 before the cut rounds to the nearest index: for 100 samples, 0.95 gives 94.55 and
    // so index 94, and 0.5 gives index 50.
    return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5)];
  }
};

// Tells the file system by the magic number from statfs, since flush cost depends on it. A path
// that cannot be queried, such as a folder that does not exist yet, gives "?".
const char* fileSystemName(const std::string& path) {
  struct statfs s {};
  if (statfs(path.c_str(), &s) != 0) return "?";
  switch (s.f_type) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs (flushes cost nothing here)";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    default: return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  // Set only when the folder was created here, so that the cleanup at the end never deletes a
  // folder named on the command line.
  bool made = false;
  if (argc > 1) {
    folder = argv[1];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so after the call pattern itself holds the
    // new folder's name. An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/orvelin-journal-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    folder = pattern;
    made = true;
  }
  // Text that is not a number becomes 0 and is raised to 5, so Figures::at always has samples.
  const int writes = argc > 2 ? std::max(5, std::atoi(argv[2])) : 100;
  std::printf("journal under %s (%s), %d writes per size\n", folder.c_str(), fileSystemName(folder), writes);
  std::printf("%6s %9s | %-17s | %-17s | %-17s\n", "rows", "bytes", "write p50/p95 ms", "loop p50/p95 ms",
              "resolved p50/p95");

  const journal::EntryKey key{"http://10.0.0.5:8080", "7", "sale"};
  for (int rows : {1, 100, 300}) {
    // Built once per size, outside the timed sections, so serializing the sale is not part of any
    // figure.
    const std::string value = saleValue(rows);
    Figures write, loop, resolved;

    journal::JournalStore store(folder + "/journal");
    std::string error;
    for (int i = 0; i < writes; ++i) {
      auto t0 = Clock::now();
      if (!store.write(key, value, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
      write.add(ms(Clock::now() - t0));
    }

    // Declared before commands, so it is destroyed after it: the extension that commands takes
    // over keeps a callback holding a reference to this queue.
    journal::TaskQueue tasks;
    auto extension = std::make_unique<journal::JournalExtension>(
        std::make_unique<journal::JournalStore>(folder + "/journal"),
        [&tasks](std::function<void()> t) { tasks.post(std::move(t)); });
    // The permissions are derived from the extension through a plain pointer, so this must happen
    // before the next line moves the extension away.
    bridge::Bridge commands(bridge::mainWindowPermissions("http://orvelin.localhost:47815", {extension.get()}));
    commands.addExtension(std::move(extension));
    const Json args = {{"server", key.server}, {"user", key.user}, {"name", key.name}, {"value", value}};
    for (int i = 0; i < writes; ++i) {
      bool done = false;
      auto t0 = Clock::now();
      // The caller's origin is the same one the permissions were built for. The reply callback
      // writes to done by reference, which stays alive because this iteration does not end before
      // runUntil returns.
      commands.dispatch({"main", "http://orvelin.localhost:47815"}, "journal.write", args,
                        [&](bridge::Outcome) { done = true; });
      loop.add(ms(Clock::now() - t0));
      // Waits for the reply before the next call, so one write is in flight at a time and the
      // figures contain no queueing behind earlier writes.
      tasks.runUntil([&] { return done; });
      // Measured from the same t0 as loop, so the resolved time includes the loop time and the two
      // must not be added.
      resolved.add(ms(Clock::now() - t0));
    }
    std::printf("%6d %9zu | %7.2f / %7.2f | %7.3f / %7.3f | %7.2f / %7.2f\n", rows, value.size(), write.at(0.5),
                write.at(0.95), loop.at(0.5), loop.at(0.95), resolved.at(0.5), resolved.at(0.95));
  }
  if (made) std::filesystem::remove_all(folder);
  return 0;
}
