/*
 * Turns the raw query of a request into checked values and runs searchable lists. Bad numbers and
 * oversized searches end in refuse, while queryValue and queryId leave absence or bad input to the
 * caller. listPage builds on the other helpers and sends request values to SQL only as bound
 * parameters.
 */
#include "request.h"

namespace orvelin::bo {

std::optional<std::string> queryValue(const ApiRequest& r, const std::string& name) {
  auto it = r.query.find(name);
  if (it == r.query.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> queryList(const ApiRequest& r, const std::string& name) {
  std::vector<std::string> out;
  // Values given as name[] come first, then those given as plain name.
  for (const auto& key : {name + "[]", name}) {
    auto [a, b] = r.query.equal_range(key);
    for (auto it = a; it != b; ++it) out.push_back(it->second);
  }
  return out;
}

int64_t queryInt(const ApiRequest& r, const std::string& name, int64_t lo, int64_t hi, std::optional<int64_t> dflt) {
  auto v = queryValue(r, name);
  if (!v) {
    if (dflt) return *dflt;
    refuse("缺少参数[" + name + "]");
  }
  // An empty text is refused on its own because parseId reads it as 0, which could lie within
  // lo..hi.
  auto id = parseId(json(*v));
  if (!id || v->empty() || *id < lo || *id > hi) refuse("参数[" + name + "]不正确");
  return *id;
}

std::optional<int64_t> queryId(const ApiRequest& r, const std::string& name) {
  auto v = queryValue(r, name);
  if (!v) return int64_t(0);
  return parseId(json(*v));
}

json listPage(Db& db, const ListQuery& q, const ApiRequest& r, int64_t max_size,
               const std::function<json(const Stmt&)>& row) {
  int64_t page = queryInt(r, "page", 1, 1000000000, int64_t(1));
  int64_t size = queryInt(r, "size", 1, max_size, int64_t(30));
  std::string where = q.where;
  std::vector<std::string> likes;
  auto texts = queryList(r, "fields");
  if (texts.size() > 10) refuse("查询条件过多");
  for (const auto& f : texts) {
    // Counts bytes, so about 66 Chinese characters in UTF-8.
    if (f.size() > 200) refuse("查询内容过长");
    // SQLite's LIKE stops at a NUL, which would make the pattern match every row
    if (f.find('\0') != std::string::npos) refuse("查询内容包含无效字符");
    if (f.empty()) continue;
    where += q.match;
    likes.push_back(likePattern(f));
  }
  // Binding follows placeholder order: ids, then each pattern match_binds times. With 2 ids, 2
  // texts and match_binds 3 it returns 9, the index for LIMIT.
  auto bind_all = [&](Stmt& s) {
    int i = 1;
    for (int64_t id : q.ids) s.bind(i++, id);
    for (const auto& l : likes)
      for (int k = 0; k < q.match_binds; ++k) s.bind(i++, l);
    return i;
  };
  auto count = db.prepare("SELECT COUNT(*)" + q.from + where);
  bind_all(count);
  count.step();
  int64_t total = count.i64(0);
  auto s = db.prepare("SELECT " + q.select + q.from + where + " ORDER BY " + q.order + " LIMIT ? OFFSET ?");
  int i = bind_all(s);
  // Page 3 of size 30 skips 60 rows.
  s.bind(i, size).bind(i + 1, (page - 1) * size);
  json data = json::array();
  while (s.step()) data.push_back(row(s));
  return {{"data", data}, {"total", total}};
}

}  // namespace orvelin::bo
