// A thin layer over the SQLite C library: a connection, prepared statements and transactions, each
// failure a StoreError carrying SQLite's message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace host::store {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Db {
public:
    // Create: opens the file, creating it when missing. Existing: the file must be there.
    // ReadOnly: never written. Immutable: read-only and without the locks a store on read-only
    // media cannot take. A second process on the same file waits up to `busyMillis` for a lock
    // instead of failing.
    enum class Mode { Create, Existing, ReadOnly, Immutable };
    explicit Db(const std::string& path, int busyMillis = 30000, Mode mode = Mode::Create);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    // A copy of the whole database in memory, named as `from` in messages: what is done to it
    // never reaches the file.
    static std::unique_ptr<Db> InMemoryCopy(const Db& from);

    void Exec(std::string_view sql);  // one or more statements without results
    std::int64_t LastId() const;
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    [[noreturn]] void Fail(std::string_view what) const;

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

class Stmt {
public:
    Stmt(Db& db, std::string_view sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // Parameters are 1-based, as in SQL.
    Stmt& Bind(int i, std::int64_t v);
    Stmt& Bind(int i, double v);
    Stmt& Bind(int i, std::string_view v);
    Stmt& BindNull(int i);
    // True while a row is there; false when done.
    bool Step();
    void Run() { while (Step()) {} }
    void Reset();

    bool IsNull(int col) const;
    bool IsInteger(int col) const;
    bool IsFloat(int col) const;
    std::int64_t Int(int col) const;
    double Real(int col) const;
    std::string Text(int col) const;
    std::optional<std::string> OptText(int col) const;

private:
    Db& db_;
    sqlite3_stmt* st_ = nullptr;
};

// BEGIN IMMEDIATE: the write lock is taken up front, so two writers queue on the busy timeout
// instead of one failing half-way. Rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Db& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Db& db_;
    bool open_ = true;
};

}  // namespace host::store
