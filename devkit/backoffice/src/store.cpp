/*
 * Wraps the SQLite C API so that failures while opening, preparing, binding, stepping or executing
 * surface as std::runtime_error carrying SQLite's message. A Db opens the connection and lends its
 * raw handle to each Stmt, which is then bound, stepped and read column by column. That handle is
 * shared, so statements have to be destroyed before their Db.
 */
#include "store.h"

#include <stdexcept>

namespace orvelin::bo {

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &s_, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("sql prepare: ") + sqlite3_errmsg(db));
}
Stmt::~Stmt() { sqlite3_finalize(s_); }

static void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw std::runtime_error(std::string("sql bind: ") + sqlite3_errmsg(db));
}
Stmt& Stmt::bind(int i, int64_t v) { check(db_, sqlite3_bind_int64(s_, i, v)); return *this; }
Stmt& Stmt::bind(int i, double v) { check(db_, sqlite3_bind_double(s_, i, v)); return *this; }
Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the viewed string may be gone before
  // step().
  check(db_, sqlite3_bind_text(s_, i, v.data(), int(v.size()), SQLITE_TRANSIENT));
  return *this;
}
Stmt& Stmt::bind(int i, std::nullptr_t) { check(db_, sqlite3_bind_null(s_, i)); return *this; }

bool Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw std::runtime_error(std::string("sql step: ") + sqlite3_errmsg(db_));
}
void Stmt::run() { while (step()) {} }
// Resetting alone keeps the old values; clearing makes a parameter that is not bound again NULL.
void Stmt::reset() { sqlite3_reset(s_); sqlite3_clear_bindings(s_); }

std::string Stmt::text(int col) const {
  auto p = sqlite3_column_text(s_, col);
  // The byte count keeps embedded NULs. SQL NULL also comes back as an empty string, so call
  // null() to tell them apart.
  return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(s_, col))) : std::string();
}

Db::Db(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open can still yield a handle that needs closing, and the message is copied first
    // because it belongs to that handle.
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA foreign_keys = ON");
}
Db::~Db() { sqlite3_close(db_); }

void Db::exec(std::string_view sql) {
  char* err = nullptr;
  std::string s(sql);
  if (sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    throw std::runtime_error("sql: " + msg);
  }
}

}  // namespace orvelin::bo
