/*
 * Wraps an SQLite connection, its prepared statements and its transactions in objects that release
 * them when they go out of scope. Errors that are checked become a StoreError with SQLite's
 * message. A statement is prepared, bound, stepped while it gives rows, and reset before it is
 * used again. Statements and transactions work through their Db, which has to outlive them.
 */
#include "host/store/db.h"

#include <sqlite3.h>

#include <cstdio>

namespace host::store {

namespace {

// A file: URI for `path`, its reserved characters escaped.
std::string Uri(const std::string& path) {
    std::string out = "file:";
    for (unsigned char c : path) {
        // "a?b#1%" becomes "file:a%3Fb%231%25"; unescaped, the text after ? would be taken for
        // parameters and the text after # ignored.
        if (c == '%' || c == '?' || c == '#' || c < 0x20) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

Db::Db(const std::string& path, int busyMillis, Mode mode) : path_(path) {
    int flags = SQLITE_OPEN_FULLMUTEX;
    std::string name = path;
    switch (mode) {
    case Mode::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::Existing: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Mode::Immutable:
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        // Tells SQLite that the file cannot change, so it skips locking and change detection;
        // nothing may write to the file meanwhile.
        name = Uri(path) + "?immutable=1";
        break;
    }
    if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        // SQLite usually hands back a handle even when opening fails. It is closed here, after its
        // message is copied, because the destructor does not run when the constructor throws.
        sqlite3_close(db_);
        throw StoreError("cannot open the database " + path + ": " + why);
    }
    sqlite3_busy_timeout(db_, busyMillis);
    sqlite3_extended_result_codes(db_, 1);
}

Db::~Db() { sqlite3_close_v2(db_); }

std::unique_ptr<Db> Db::InMemoryCopy(const Db& from) {
    auto to = std::make_unique<Db>(":memory:");
    // The copy keeps the source's path, so its error messages name the real file.
    to->path_ = from.path_;
    sqlite3_backup* b = sqlite3_backup_init(to->db_, "main", from.db_, "main");
    if (!b) to->Fail("cannot copy the store into memory");
    // -1 copies all remaining pages in one step.
    const int rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) from.Fail("cannot copy the store into memory");
    return to;
}

void Db::Fail(std::string_view what) const {
    throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db_) + " (" + path_ + ")");
}

void Db::Exec(std::string_view sql) {
    std::string s(sql);
    char* err = nullptr;
    if (sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string why = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw StoreError(why + " (" + path_ + ")");
    }
}

std::int64_t Db::LastId() const { return sqlite3_last_insert_rowid(db_); }

Stmt::Stmt(Db& db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &st_, nullptr) != SQLITE_OK)
        db.Fail("cannot prepare " + std::string(sql.substr(0, 40)));
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt& Stmt::Bind(int i, std::int64_t v) {
    if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) db_.Fail("bind");
    return *this;
}
Stmt& Stmt::Bind(int i, double v) {
    if (sqlite3_bind_double(st_, i, v) != SQLITE_OK) db_.Fail("bind");
    return *this;
}
Stmt& Stmt::Bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so v may go away before the statement
    // runs.
    if (sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK) db_.Fail("bind");
    return *this;
}
Stmt& Stmt::BindNull(int i) {
    if (sqlite3_bind_null(st_, i) != SQLITE_OK) db_.Fail("bind");
    return *this;
}

bool Stmt::Step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_.Fail("statement failed");
}

void Stmt::Reset() {
    sqlite3_reset(st_);
    // Bindings survive a reset, so they are cleared separately; a parameter not bound again is
    // NULL.
    sqlite3_clear_bindings(st_);
}

bool Stmt::IsNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
bool Stmt::IsInteger(int col) const { return sqlite3_column_type(st_, col) == SQLITE_INTEGER; }
bool Stmt::IsFloat(int col) const { return sqlite3_column_type(st_, col) == SQLITE_FLOAT; }
std::int64_t Stmt::Int(int col) const { return sqlite3_column_int64(st_, col); }
double Stmt::Real(int col) const { return sqlite3_column_double(st_, col); }
std::string Stmt::Text(int col) const {
    const unsigned char* p = sqlite3_column_text(st_, col);
    // The explicit length keeps text with zero bytes inside whole. It is asked for after the text,
    // because fetching the text may convert the value and change its size.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, col))) : std::string();
}
std::optional<std::string> Stmt::OptText(int col) const {
    if (IsNull(col)) return std::nullopt;
    return Text(col);
}

// IMMEDIATE takes the write lock at the start, so a competing writer is met here and not halfway
// through the work.
Transaction::Transaction(Db& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    // Calls SQLite directly because Exec throws on failure, and an exception leaving a destructor
    // would end the program.
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    db_.Exec("COMMIT");
    // Reached only when COMMIT succeeded; if it throws, open_ stays true and the destructor rolls
    // back.
    open_ = false;
}

}  // namespace host::store
