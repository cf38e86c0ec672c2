// The route table against docs/web-api.md: every route and every event the server has is
// documented there, and everything documented there exists.
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "host/web/routes.h"

namespace ddc_test {
// Defined outside this file; Headings appends "/web-api.md" to what it returns.
const char* DocsPath();
}

namespace {

// The `### `...`` headings of one `## ` section of docs/web-api.md.
std::set<std::string> Headings(const std::string& section) {
    std::ifstream in(std::string(ddc_test::DocsPath()) + "/web-api.md");
    // Not fatal: with no file the loop reads nothing and the empty set goes back to the caller.
    EXPECT_TRUE(in) << "docs/web-api.md";
    std::set<std::string> out;
    bool inside = false;
    // The whole line must fit: "### `GET /api/state`" yields "GET /api/state", while words after
    // the closing backtick make the heading count as absent.
    const std::regex heading("^### `([^`]+)`\\s*$");
    for (std::string line; std::getline(in, line);) {
        // A "### " line does not start with "## ", so it leaves the section open; the title must
        // match exactly, without trailing blanks.
        if (line.rfind("## ", 0) == 0) inside = line == "## " + section;
        std::smatch m;
        if (inside && std::regex_match(line, m, heading)) {
            // The set alone would swallow a heading written twice.
            EXPECT_TRUE(out.insert(m[1]).second) << "twice: " << m[1];
        }
    }
    return out;
}

TEST(WebApiDocs, EveryRouteAndEventIsDocumentedAndNothingElse) {
    std::set<std::string> routes, events;
    // Joined with one space, as the headings are written, so parameters must be spelled alike in
    // both places.
    for (const auto& r : host::web::Routes()) routes.insert(std::string(r.method) + " " + std::string(r.pattern));
    for (const auto& e : host::web::EventTable()) events.insert(std::string(e.name));
    EXPECT_EQ(Headings("Routes"), routes);
    EXPECT_EQ(Headings("Events"), events);
}

// Patterns take one segment per parameter; the table names each method and path once.
TEST(WebRoutes, PathsFindTheirRouteAndParameters) {
    using host::web::MatchRoute;
    using host::web::Op;
    struct Case {
        const char* method;
        const char* path;
        // Empty when no route may match; `allowed` then tells a known path with the wrong method
        // (methods listed) from an unknown path (empty).
        std::optional<Op> op;
        std::map<std::string, std::string> params;
        const char* allowed;
    };
    const Case cases[] = {
        {"GET", "/api/variable/tag", Op::Variable, {{"name", "tag"}}, ""},
        {"POST", "/api/variable/tag", Op::Edit, {{"name", "tag"}}, ""},
        {"HEAD", "/api/state", Op::State, {}, ""},
        {"POST", "/api/runs/12/answer", Op::AnswerRun, {{"id", "12"}}, ""},
        {"GET", "/api/runs/12x", Op::Run, {{"id", "12x"}}, ""},  // the handler refuses what is no number
        {"POST", "/api/offline/save", Op::OfflineSave, {}, ""},
        {"POST", "/api/offline/restore", Op::OfflineRestore, {}, ""},
        {"GET", "/api/offline/plan", std::nullopt, {}, "POST"},
        {"GET", "/api/variable/", std::nullopt, {}, ""},
        {"GET", "/api/variable", std::nullopt, {}, ""},
        {"GET", "/api/state/", std::nullopt, {}, ""},
        {"PUT", "/api/variable/tag", std::nullopt, {}, "GET, HEAD, POST"},
        {"GET", "/api/offline", std::nullopt, {}, "POST"},
    };
    for (const auto& c : cases) {
        auto m = MatchRoute(c.method, c.path);
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // Fatal, so that `*c.op` below is read only when it holds a value.
        ASSERT_EQ(m.route != nullptr, c.op.has_value());
        if (m.route) {
            EXPECT_EQ(m.route->op, *c.op);
        }
        // Checked without a route too: the refused PUT must leave no "name" behind.
        EXPECT_EQ(m.params, c.params);
        EXPECT_EQ(m.allowed, c.allowed);
    }
    // Keyed by method and pattern, so GET and POST may share a path.
    std::set<std::string> seen;
    for (const auto& r : host::web::Routes())
        EXPECT_TRUE(seen.insert(std::string(r.method) + " " + std::string(r.pattern)).second) << r.pattern;
}

}  // namespace
