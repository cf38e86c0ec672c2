// ddhost report: the as-found / as-left report over two snapshots, as printable HTML and as PDF.
#include <algorithm>
#include <iostream>

#include "host/ddhost/cli.h"
#include "host/ddhost/device_cli.h"
#include "host/ddhost/store_cli.h"
#include "host/store/printable.h"
#include "host/store/report.h"

namespace ddhost {

namespace store = host::store;

namespace {
// Builds the as-found and as-left report and adds the report subcommand. StoredReport resolves
// both snapshots, gathers the audit trail of their devices and lets MakeReport combine them using
// a freshly loaded kernel. The subcommand renders that report to HTML once and uses the same text
// for the HTML file, stdout and the PDF. StoredReport lies outside the unnamed namespaces, so
// other source files can call it too.
std::string Name(const store::Snapshot& s, const std::string& given) { return s.id ? "snapshot " + std::to_string(s.id) : given; }
}  // namespace

store::Report StoredReport(const Globals& g, const std::string& foundWhat, const std::string& leftWhat) {
    // Two snapshot files need no store; their trail is read where a store is there.
    std::unique_ptr<store::Store> db;
    // Remembers a failed opening, so that later calls return null at once instead of trying again.
    bool noStore = false;
    auto stored = [&]() -> store::Store* {
        if (!db && !noStore) {
            try {
                db = OpenStore(g, store::Store::Access::Read);
            } catch (const store::StoreError&) {
                // A missing store is tolerated only if both sides are files. A snapshot number
                // cannot be resolved without one, so then the error goes on.
                if (!IsSnapshotFile(foundWhat) || !IsSnapshotFile(leftWhat)) throw;
                noStore = true;
            }
        }
        return db.get();
    };
    // The dereference relies on the rule above: stored() returns null only if both arguments are
    // files, and those take the other branch.
    auto find = [&](const std::string& what) { return IsSnapshotFile(what) ? FindSnapshot(what) : FindSnapshot(*stored(), what); };
    const store::Snapshot found = find(foundWhat), left = find(leftWhat);
    std::vector<store::AuditEntry> trail;
    // For two files this is the first attempt to open the store, made only for the trail.
    if (store::Store* s = stored()) {
        trail = s->Trail(found.device);
        // When both snapshots come from one device, its trail is already complete; appending it
        // again would list each entry twice.
        if (!(left.device == found.device))
            for (auto& e : s->Trail(left.device)) trail.push_back(std::move(e));
        // Two trails were simply joined end to end, so ids 3, 9 followed by 5 become 3, 5, 9.
        std::sort(trail.begin(), trail.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    }
    // A kernel of its own: the values of the two snapshots go into it.
    auto component = LoadComponent(g);
    store::Report r = store::MakeReport(component->kernel(), found, Name(found, foundWhat), left, Name(left, leftWhat), trail);
    // Set apart from the entries, because an empty trail from a readable store differs from having
    // no store to read.
    r.trail = !noStore;
    r.made = store::UtcNow();
    r.user = store::OsUser();
    return r;
}

namespace {

struct Options {
    std::string found, left, html, pdf;
};

Runner Setup(CLI::App& sub, Globals& g) {
    auto o = std::make_shared<Options>();
    sub.add_option("A", o->found, "The device as found: a snapshot number (ddhost history) or a snapshot file")->required();
    sub.add_option("B", o->left, "The device as left: a snapshot number or a snapshot file")->required();
    sub.add_option("--html", o->html, "Write the report as HTML to this file (- for stdout)");
    sub.add_option("--pdf", o->pdf, "Write the report as PDF to this file (printed by headless Chromium)");
    return [&g, o] {
        const store::Report r = StoredReport(g, o->found, o->left);
        const std::string html = store::ReportHtml(r);
        // With neither option the HTML goes to stdout alone, without the summary lines.
        if (o->html.empty() && o->pdf.empty()) {
            WriteWhole("-", html);
            return 0;
        }
        auto fail = [](const char* what, const std::exception& e) {
            std::cerr << "ddhost: no " << what << ": " << store::Printable(e.what()) << '\n';
            return 1;
        };
        if (!o->html.empty()) {
            try {
                WriteWhole(o->html, html);
            } catch (const std::exception& e) {
                // Returning here skips the PDF. A PDF that fails later leaves an HTML file already
                // written in place.
                return fail("HTML", e);
            }
        }
        if (!o->pdf.empty()) {
            try {
                PrintPdf(html, o->pdf);
            } catch (const std::exception& e) {
                return fail("PDF", e);
            }
        }
        // With "-" the HTML itself went to stdout, and the summary would end up inside the
        // document.
        if (o->html != "-") {
            std::cout << "Report of " << r.left.device.Text() << ", " << store::Printable(r.foundName) << " as found to "
                      << store::Printable(r.leftName) << " as left: " << r.Changed() << (r.Changed() == 1 ? " change, " : " changes, ")
                      << r.writes.size() << (r.writes.size() == 1 ? " entry" : " entries") << " of the audit trail.\n";
            if (!o->html.empty()) std::cout << "HTML: " << store::Printable(o->html) << '\n';
            if (!o->pdf.empty()) std::cout << "PDF: " << store::Printable(o->pdf) << '\n';
        }
        return 0;
    };
}

Registrar reg("report", "The as-found / as-left report over two snapshots: HTML or PDF to print and sign", &Setup);

}  // namespace
}  // namespace ddhost
