// A request of the JSON interface as the handlers see it, and the helpers
// that read its query: single values, lists, bounded numbers and list pages.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store.h"
#include "util.h"

namespace orvelin::bo {

struct ApiRequest {
  std::string method;  // GET or POST
  std::string path;    // after "/api/", e.g. "login/check"
  std::multimap<std::string, std::string> query;
  std::string body;
  std::string bearer;  // token from the Authorization header, "" when none
  std::string remote;  // the client's address, "" when unknown
};

// Reading the query: the helpers every handler shares.
std::optional<std::string> queryValue(const ApiRequest& r, const std::string& name);
std::vector<std::string> queryList(const ApiRequest& r, const std::string& name);  // name[] and name
int64_t queryInt(const ApiRequest& r, const std::string& name, int64_t lo, int64_t hi, std::optional<int64_t> dflt);
std::optional<int64_t> queryId(const ApiRequest& r, const std::string& name);  // "" -> 0

// One page of a searchable list: {data, total}. Every search text must match
// `match`, a clause holding `match_binds` placeholders for the LIKE pattern.
struct ListQuery {
  std::string select, from, where = " WHERE 1", order;
  std::vector<int64_t> ids;  // bound in order before the search texts
  std::string match;
  int match_binds = 0;
};
json listPage(Db& db, const ListQuery& q, const ApiRequest& r, int64_t max_size,
               const std::function<json(const Stmt&)>& row);

}  // namespace orvelin::bo
