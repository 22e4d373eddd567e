// SQLite access: one connection, statements with bound parameters only.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvelin::bo {

// A prepared statement. Bind, step, read columns, then reset before binding again. Parameters
// count from 1, columns from 0.
class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, int64_t(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, std::nullptr_t);
  template <typename... A>
  Stmt& args(const A&... a) {
    // The comma fold binds strictly left to right, so the first argument gets index 1.
    int i = 1;
    (bind(i++, a), ...);
    return *this;
  }

  bool step();  // true while a row is available
  void run();   // step to the end
  void reset();

  int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
  double dbl(int col) const { return sqlite3_column_double(s_, col); }
  std::string text(int col) const;
  bool null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

// Statements keep the raw connection pointer, so a Db must outlive each Stmt it prepared.
class Db {
 public:
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* handle() const { return db_; }
  void exec(std::string_view sql);
  Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
  int64_t lastId() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }

  // Gives nullopt both when no row comes back and when the first column is NULL.
  template <typename... A>
  std::optional<int64_t> scalar(std::string_view sql, const A&... a) {
    Stmt s(db_, sql);
    s.args(a...);
    if (s.step() && !s.null(0)) return s.i64(0);
    return std::nullopt;
  }
  template <typename... A>
  void run(std::string_view sql, const A&... a) {
    Stmt s(db_, sql);
    s.args(a...);
    s.run();
  }

 private:
  sqlite3* db_ = nullptr;
};

// Rolls back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at once instead of at the first write. SQLite refuses a BEGIN
  // inside an open transaction, so these cannot nest.
  explicit Transaction(Db& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }
  ~Transaction() {
    // Errors are swallowed because a throw from a destructor, perhaps during unwinding, would end
    // the program.
    if (!done_) try { db_.exec("ROLLBACK"); } catch (...) {}
  }
  // done_ is set only after COMMIT succeeds, so a failed commit still rolls back.
  void commit() { db_.exec("COMMIT"); done_ = true; }

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace orvelin::bo
