/*
 * Two snapshots are applied to the kernel in turn, and the texts the menu view gives under each
 * become the two columns of a Report, which ReportHtml then turns into one HTML page. The view
 * shows what the kernel holds at that moment, so each text must be taken while its own snapshot is
 * applied; this fixes the order of steps in MakeReport. Walk decides which variables appear and
 * under which menu, and the audit trail is cut to the time between the snapshots. ReportHtml works
 * from the finished Report alone and passes stored text through HtmlText.
 */
#include "host/store/report.h"

#include <algorithm>
#include <set>

#include "host/store/capture.h"
#include "host/store/compare.h"
#include "host/store/printable.h"
#include "host/view/menu_view.h"

namespace host::store {

namespace {

// Who the device is, as its identity block shows it.
constexpr const char* kIdentity[] = {"tag",        "long_tag",           "descriptor",        "manufacturer_id",   "device_type", "device_id",
                                     "universal_revision", "transmitter_revision", "software_revision", "hardware_revision", "date"};

// The host's own method runs after every read, and what they sent: routine, not work on the device.
constexpr std::string_view kRoutine = ", post-read action";

// Text equals only text. For the rest, a comparison without a result, or with any result but
// equivalent, counts as different, so a doubtful pair is marked as changed.
bool Same(const com::Variant& a, const com::Variant& b) {
    if (a.isText() || b.isText()) return a.isText() && b.isText() && a.str() == b.str();
    auto c = com::CompareByValue(a, b);
    return c && *c == std::partial_ordering::equivalent;
}

// Needs `s` to be the snapshot applied last, since the value comes from the kernel through the
// view. The snapshot is asked first, so a variable it lacks gets the NotThere text and not
// whatever the kernel holds.
std::string Shown(view::MenuView& view, const Snapshot& s, const std::string& name) {
    if (!s.Find(name)) return NotThere(s);
    view::VariableInfo v = view.Variable(name);
    return v.unit.empty() ? v.value : v.value + " " + v.unit;
}

// The configuration variables the menus show, with the first menu (depth first from the online and
// the offline root, then the menus outside them) that shows each, in menu order.
void Walk(Kernel& k, view::MenuView& view, std::vector<std::pair<std::string, std::string>>& out, std::set<std::string>& named) {
    // Kept for one call only: the second walk, under other values, must enter the same menus
    // again. `named` outlives the call, so a variable keeps the place it got first.
    std::set<std::string> seen;
    auto walk = [&](auto& self, const std::string& menu, const std::string& path) -> void {
        // Marked before its entries are visited, so a menu that leads back to itself ends here.
        if (!seen.insert(menu).second) return;
        view::MenuInfo m;
        try {
            m = view.Menu(menu, false);
        } catch (const std::exception&) {
            return;  // a menu the component cannot compute now shows nothing
        }
        const std::string title = m.label.empty() ? menu : m.label;
        const std::string here = path.empty() ? title : path + " > " + title;
        for (const auto& e : m.entries) {
            if (e.kind == view::EntryInfo::Kind::Menu) self(self, e.name, here);
            else if (e.kind == view::EntryInfo::Kind::Variable && !named.count(e.name) && view.Variable(e.name).writable) {
                // Only a variable that is placed gets marked. One that is read-only under these
                // values can still be placed by the walk under the other snapshot.
                named.insert(e.name);
                out.emplace_back(here, e.name);
            }
        }
    };
    for (const char* root : {"root_menu", "offline_root_menu"})
        if (k.Find(root, ht::KindMenu)) walk(walk, root, "");
    // Menus already reached from a root are in `seen` and return at once; what remains starts a
    // path of its own.
    for (const auto& it : k.items())
        if (it.kind == ht::KindMenu) walk(walk, it.name, "");
}

}  // namespace

// Identity rows are left out even when they are marked as changed. Walk places a variable once, so
// none is counted twice.
std::size_t Report::Changed() const {
    std::size_t n = 0;
    for (const auto& m : menus) n += static_cast<std::size_t>(std::count_if(m.rows.begin(), m.rows.end(), [](const ReportRow& r) { return r.changed; }));
    return n;
}

Report MakeReport(Kernel& k, const Snapshot& found, const std::string& foundName, const Snapshot& left, const std::string& leftName,
                  const std::vector<AuditEntry>& trail) {
    // `made`, `user` and `trail` are not set here: the caller fills them in before ReportHtml, and
    // `trail` stays true until then.
    Report r;
    r.foundName = foundName;
    r.leftName = leftName;
    r.found = found;
    r.left = left;
    view::MenuView view(k);

    // Menus may show other entries under other values: the union of what both configurations show.
    std::vector<std::pair<std::string, std::string>> placed;
    std::set<std::string> named;
    // The walk under `found` comes first and sets the order; the one under `left` adds just the
    // variables that `found` did not show, at the end of `placed`.
    Apply(k, found);
    Walk(k, view, placed, named);
    Apply(k, left);
    Walk(k, view, placed, named);

    std::vector<ReportRow> identity, rows;
    auto row = [&](const std::string& name) {
        ReportRow x;
        x.name = name;
        x.label = view.Variable(name).label;
        return x;
    };
    // The second walk left the kernel on `left`, so `found` has to be applied again before its
    // values and the labels are taken.
    Apply(k, found);
    for (const char* name : kIdentity)
        if (k.IsVariable(name) && (found.Find(name) || left.Find(name))) {
            identity.push_back(row(name));
            identity.back().found = Shown(view, found, name);
        }
    // Gives one row for each entry of `placed`, in the same order: the grouping loop below relies
    // on rows[i] belonging to placed[i].
    for (const auto& [path, name] : placed) {
        rows.push_back(row(name));
        rows.back().found = Shown(view, found, name);
    }
    Apply(k, left);
    // A row changes when the shown text or the stored value differs. The text catches a new unit
    // beside the same number, as "1 bar" against "1 psi"; the value catches what the display
    // rounds away, as 1.001 against 1.002 both shown as "1.00". A variable stored on one side only
    // is a change too, unless the side without it is partial.
    auto settle = [&](ReportRow& x) {
        x.left = Shown(view, left, x.name);
        const StoredValue *a = found.Find(x.name), *b = left.Find(x.name);
        // A side that did not read the variable says nothing about it.
        if ((!a && found.partial) || (!b && left.partial)) x.changed = false;
        else x.changed = x.found != x.left || !a || !b || !Same(a->value, b->value);
    };
    for (auto& x : identity) settle(x);
    for (auto& x : rows) settle(x);
    r.identity = std::move(identity);

    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (!found.Find(rows[i].name) && !left.Find(rows[i].name)) continue;  // in neither: nothing to show
        // Searched and not just compared with the last menu, because rows added by the walk under
        // `left` may belong to a menu made earlier. Menus with no stored variable are never
        // created.
        auto m = std::find_if(r.menus.begin(), r.menus.end(), [&](const ReportMenu& x) { return x.path == placed[i].first; });
        if (m == r.menus.end()) m = r.menus.insert(r.menus.end(), ReportMenu{placed[i].first, {}});
        m->rows.push_back(std::move(rows[i]));
    }

    // The snapshots may be given in either order of time. The bounds are compared as text, which
    // follows time as long as the stamps share one format with the largest unit first; entries at
    // exactly either bound are kept.
    const auto [from, to] = std::minmax(found.taken, left.taken);
    std::vector<AuditEntry> between;
    for (const auto& e : trail)
        if ((e.device == found.device || e.device == left.device) && e.at >= from && e.at <= to && !e.origin.ends_with(kRoutine))
            between.push_back(e);
    r.writes = Fold(between);
    return r;
}

// Printable runs first and its output is then escaped one character at a time, so an entity
// written here is not escaped again. Bytes of a multi-byte UTF-8 character are all above 0x7F and
// pass through the default case unharmed.
std::string HtmlText(std::string_view text) {
    std::string out;
    for (char c : Printable(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// Goes into the page unescaped, so it must stay fixed text. Its class names and the id are the
// ones written by Row, Head and ReportHtml and have to change together with them.
constexpr const char* kStyle = R"css(
@page { size: A4; margin: 14mm 12mm; }
* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font: 9.5pt/1.35 "DejaVu Sans", Arial, sans-serif; color: #000; margin: 0; }
h1 { font-size: 15pt; margin: 0 0 1mm; }
h2 { font-size: 11.5pt; margin: 6mm 0 2mm; padding-bottom: 0.5mm; border-bottom: 1.5px solid #000; }
h3 { font-size: 10pt; margin: 3.5mm 0 1mm; }
p.summary { margin: 0 0 2mm; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #888; padding: 0.8mm 1.5mm; text-align: left; vertical-align: top; }
thead th { background: #e8e8e8; }
tr { break-inside: avoid; }
#identity, table.config { table-layout: fixed; }
th.label { font-weight: normal; width: 38%; }
.name { color: #555; font-size: 8pt; }
td.mark { width: 14mm; font-size: 8pt; }
tr.changed td, tr.changed th { background: #ffe98a; font-weight: bold; }
table.trail td { font-size: 8.5pt; }
.signatures { display: grid; grid-template-columns: 1fr 1fr 1fr; gap: 8mm; margin-top: 10mm; break-inside: avoid; }
.signature .line { border-bottom: 1px solid #000; height: 14mm; }
.signature p { margin: 1mm 0 0; font-size: 8.5pt; }
)css";

// Only `text` is escaped; `tag` and `cls` go out as they are and must be literals.
std::string Cell(const std::string& tag, const std::string& text, const std::string& cls = {}) {
    return "<" + tag + (cls.empty() ? "" : " class=\"" + cls + "\"") + ">" + HtmlText(text) + "</" + tag + ">";
}

// A row of the identity block or of the configuration: label and name, as found, as left, mark.
std::string Row(const ReportRow& x) {
    // The name stands inside a quoted attribute, which is why HtmlText has to turn quotes into
    // entities as well.
    std::string out = "<tr data-name=\"" + HtmlText(x.name) + "\"" + (x.changed ? " class=\"changed\"" : "") + ">";
    // Without a label the name takes its place, and is then not repeated in small print.
    out += "<th class=\"label\" scope=\"row\">" + HtmlText(x.label.empty() ? x.name : x.label) +
           (x.label.empty() ? "" : " <span class=\"name\">" + HtmlText(x.name) + "</span>") + "</th>";
    out += Cell("td", x.found) + Cell("td", x.left) + Cell("td", x.changed ? "changed" : "", "mark") + "</tr>\n";
    return out;
}

// Four columns, the outer two without a heading: they match the label, found, left and mark cells
// of Row and of `meta` in ReportHtml.
std::string Head(const Report& r) {
    return "<thead><tr><th></th>" + Cell("th", "As found (" + r.foundName + ")") + Cell("th", "As left (" + r.leftName + ")") +
           "<th></th></tr></thead>\n";
}

}  // namespace

std::string ReportHtml(const Report& r) {
    // Stays null when neither snapshot stores a tag; the title then ends without one.
    const ReportRow* tag = nullptr;
    for (const auto& x : r.identity)
        if (x.name == "tag") tag = &x;
    // The device of `left` stands for the report; that of `found` is added only when the two
    // differ.
    const std::string device = r.left.device.Text() + (r.found.device == r.left.device ? "" : " (as found: " + r.found.device.Text() + ")");
    const std::size_t changed = r.Changed();
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                    HtmlText("As-found / as-left report" + (tag ? ": " + tag->left : std::string())) + "</title>\n<style>" + kStyle +
                    "</style>\n</head>\n<body>\n";
    h += "<h1>As-found / as-left report</h1>\n";
    h += "<p class=\"summary\">" + HtmlText("Device " + device + ": " + std::to_string(changed) + (changed == 1 ? " change" : " changes") +
                                            " of the configuration, " + std::to_string(r.writes.size()) +
                                            (r.writes.size() == 1 ? " entry" : " entries") + " of the audit trail between the two.") +
         "<br>" + HtmlText("Made " + r.made + (r.user.empty() ? "" : " by " + r.user) + ".") + "</p>\n";

    h += "<h2>Identity</h2>\n<table id=\"identity\">\n" + Head(r) + "<tbody>\n";
    for (const auto& x : r.identity) h += Row(x);
    // Same four cells as Row, but never marked: the times and sources of two snapshots differ as a
    // matter of course.
    auto meta = [&](const std::string& label, const std::string& a, const std::string& b) {
        h += "<tr>" + Cell("th", label, "label") + Cell("td", a) + Cell("td", b) + "<td class=\"mark\"></td></tr>\n";
    };
    meta("Snapshot taken (UTC)", r.found.taken, r.left.taken);
    auto by = [](const Snapshot& s) { return s.partial ? s.source + " (partial: only what it needed was read)" : s.source; };
    meta("Stored by", by(r.found), by(r.left));
    if (!r.found.note.empty() || !r.left.note.empty()) meta("Note", r.found.note, r.left.note);
    h += "</tbody>\n</table>\n";

    h += "<h2>Configuration</h2>\n";
    if (r.menus.empty()) h += "<p>No configuration stored.</p>\n";
    for (const auto& m : r.menus) {
        h += Cell("h3", m.path.empty() ? "(in no menu)" : m.path) + "\n<table class=\"config\">\n" + Head(r) + "<tbody>\n";
        for (const auto& x : m.rows) h += Row(x);
        h += "</tbody>\n</table>\n";
    }

    h += "<h2>Writes between the two snapshots</h2>\n";
    // Having no trail at all is told apart from a trail without entries, since only the second
    // says that nothing was recorded.
    if (!r.trail) h += "<p>No audit trail: the snapshots are files, and no store holds their device's trail.</p>\n";
    else if (r.writes.empty()) h += "<p>The audit trail holds no entry of the device between the two snapshots.</p>\n";
    else {
        h += "<table class=\"trail\">\n<thead><tr><th>Time (UTC)</th><th>User</th><th>Action</th><th>Variable</th><th>Old &#8594; new</th>"
             "<th>Command</th><th>Outcome</th><th>Origin</th></tr></thead>\n<tbody>\n";
        for (const auto& l : r.writes) {
            const AuditEntry& e = l.entry;
            // An unknown old value shows as "?": a new value of 5 alone gives "? → 5". With
            // neither value, as for an entry that is no write, the cell stays empty.
            std::string values = e.oldValue.empty() && e.newValue.empty() ? "" : (e.oldValue.empty() ? "?" : e.oldValue) + " \u2192 " + e.newValue;
            // The response code is shown only beside a command, as in "6, response 0".
            std::string command = e.command ? std::to_string(*e.command) + (e.response ? ", response " + std::to_string(*e.response) : "") : "";
            h += "<tr>" + Cell("td", e.at) + Cell("td", e.user) + Cell("td", e.action) + Cell("td", e.variable) + Cell("td", values) +
                 Cell("td", command) + Cell("td", l.outcome) + Cell("td", e.origin) + "</tr>\n";
        }
        h += "</tbody>\n</table>\n";
    }

    h += "<h2>Signatures</h2>\n<div class=\"signatures\">\n";
    for (const char* who : {"As found: checked by", "As left: work done by", "Accepted by"})
        h += "<div class=\"signature\"><div class=\"line\"></div><p>" + HtmlText(who) + "</p><p>Name, date, signature</p></div>\n";
    h += "</div>\n</body>\n</html>\n";
    return h;
}

}  // namespace host::store
