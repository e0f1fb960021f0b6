#pragma once
// A thin layer over SQLite: prepared statements with bound values only. A failure of the
// store itself is a programming or disk error; it throws StoreError, which the request
// wrapper turns into a 500 answer.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillet::devserver {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;

  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, int64_t number);
  Stmt& bind(int index, int number) { return bind(index, static_cast<int64_t>(number)); }
  Stmt& bind(int index, bool flag) { return bind(index, static_cast<int64_t>(flag ? 1 : 0)); }
  Stmt& bind(int index, std::nullptr_t);
  Stmt& bind(int index, const std::optional<std::string>& text);

  // Binds the values to ?1, ?2 ... in order.
  template <class... A>
  Stmt& with(const A&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  bool step();   // true while a row is available
  void run();    // steps to the end
  void reset();  // ready to bind and run again

  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  int64_t integer(int column) const;
  bool flag(int column) const { return integer(column) != 0; }
  bool is_null(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Db {
 public:
  explicit Db(const std::string& path);  // ":memory:" or a file
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
  // Runs statements without parameters (schema, pragmas, transactions).
  void exec(const char* sql);
  int64_t changes() const;

  // One value of the first column of the first row, when there is one.
  template <class... A>
  std::optional<int64_t> count(std::string_view sql, const A&... values) {
    Stmt s = prepare(sql);
    s.with(values...);
    if (!s.step()) return std::nullopt;
    return s.integer(0);
  }
  template <class... A>
  std::optional<std::string> text(std::string_view sql, const A&... values) {
    Stmt s = prepare(sql);
    s.with(values...);
    if (!s.step()) return std::nullopt;
    return s.optional_text(0);
  }
  template <class... A>
  void run(std::string_view sql, const A&... values) {
    Stmt s = prepare(sql);
    s.with(values...);
    s.run();
  }

 private:
  sqlite3* db_ = nullptr;
};

// Commits when commit() was called, rolls back otherwise (also on a thrown error).
class Transaction {
 public:
  explicit Transaction(Db& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace quillet::devserver
