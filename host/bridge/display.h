#pragma once
// The customer display's feed: the main page hands the host a small snapshot
// of what the customer should see; the host checks it before it passes it on,
// so nothing but these fields ever reaches the display (no balance, no
// points, no settings) and a broken page cannot flood it.
#include <cstddef>
#include <functional>
#include <string>

#include "bridge.h"

namespace orvelin::bridge {

// The snapshot as JSON text, at most this many bytes.
inline constexpr std::size_t kDisplaySnapshotLimit = 64 * 1024;
inline constexpr std::size_t kDisplayRowLimit = 500;

// Empty when the snapshot may be shown, else the reason it is refused.
// {screen: "idle"|"sale"|"settle"|"wallet"|"thanks", shop: text,
//  rows: [{name, quantity, amount}], last: row index, items, total,
//  due, paid, change: decimal text, wallet: "wechat"|"alipay"}
std::string checkDisplaySnapshot(const Json& snapshot);

// What the display commands need of the window.
struct DisplayHost {
  std::function<void(const std::string& snapshot)> show;
  // the setting: on or off, the monitor wanted ("" for the first free one)
  std::function<void(bool on, const std::string& monitor)> use;
  // {"monitors": [connector names], "cashier": index of the cashier's}
  std::function<Json()> monitors;
};

// Commands under "display.": show { snapshot }, use { on, monitor }, and
// monitors. A refused snapshot never reaches `show`, so the display keeps its
// last picture.
class DisplayExtension : public Extension {
 public:
  explicit DisplayExtension(DisplayHost host) : host_(std::move(host)) {}
  std::string name() const override { return "display"; }
  std::vector<std::string> defaultCommands() const override { return {"show", "use", "monitors"}; }
  std::optional<Outcome> call(std::string_view command, const Json& args) override;

 private:
  DisplayHost host_;
};

}  // namespace orvelin::bridge
