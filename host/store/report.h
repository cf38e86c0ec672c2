// The as-found / as-left report of a device: two snapshots of its configuration (before and after
// the work), set side by side menu by menu with what changed marked, the writes the audit trail
// holds between them, and lines to sign. Printable HTML, self-contained; everything from a device
// or a file is escaped.
#pragma once

#include <string>
#include <vector>

#include "host/kernel/kernel.h"
#include "host/store/store.h"

namespace host::store {

struct ReportRow {
    std::string name, label;
    // As the menus show them, units included; when absent "(not stored)", or "(not read)" in a
    // partial snapshot.
    std::string found, left;
    bool changed = false;  // never for a variable a partial side did not read
};

struct ReportMenu {
    std::string path;  // "Online > Configuration > Flow"
    std::vector<ReportRow> rows;
};

struct Report {
    std::string foundName, leftName;  // "snapshot 12", or the file's name
    Snapshot found, left;
    std::vector<ReportRow> identity;  // tag, model, device id, revisions, ...: as found and as left
    std::vector<ReportMenu> menus;    // the configuration: what a menu shows and a write can set
    std::vector<TrailLine> writes;    // the audit trail's entries between the two, oldest first
    bool trail = true;                // false: no store holds a trail for them
    std::string made, user;           // when the report was made (UTC) and by whom
    std::size_t Changed() const;      // configuration rows that changed
};

// The report over `found` and `left` (the kernel's values are left as `left` set them). `trail` is
// the audit trail of their device(s); the entries from the older snapshot's time to the newer's
// are kept, without the host's routine runs after reads.
Report MakeReport(Kernel& k, const Snapshot& found, const std::string& foundName, const Snapshot& left, const std::string& leftName,
                  const std::vector<AuditEntry>& trail);

std::string ReportHtml(const Report& r);

// Text made safe inside HTML: & < > " ' as entities, control characters shown escaped.
std::string HtmlText(std::string_view text);

}  // namespace host::store
