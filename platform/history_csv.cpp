#include "platform/history_csv.h"

#include <string_view>
#include <type_traits>

namespace quillon {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A spreadsheet runs a cell that starts with = + - or @ as a formula (and
// some take a leading tab or CR for the same), so a record's text could make
// the technician's spreadsheet compute, link or call out when the export is
// opened: a logger or adapter names itself, and a status text quotes what came
// over the wire. Such a field gets a leading apostrophe, the spreadsheets'
// own mark for "this is text", inside quotes, as OWASP advises for CSV
// exports. The numbers are ours (counts, sizes, an image id) and stay numbers,
// a negative one too.
bool looksLikeFormula(std::string_view text)
{
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

void appendText(std::string& csv, std::string_view text)
{
    const bool formula = looksLikeFormula(text);
    const bool quoted = formula || text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!quoted) {
        csv += text;
        return;
    }
    csv += '"';
    if (formula) {
        csv += '\'';
    }
    for (const char c : text) {
        if (c == '"') {
            csv += '"';
        }
        csv += c;
    }
    csv += '"';
}

} // namespace

std::string historyCsv(const std::vector<UpdateRecord>& records)
{
    std::string csv;
    const UpdateRecord names;
    bool first = true;
    forEachField(names, [&](const char* name, const auto&) {
        csv += first ? "" : ",";
        csv += name;
        first = false;
    });
    csv += kLineEnd;

    for (const UpdateRecord& record : records) {
        first = true;
        forEachField(record, [&](const char*, const auto& field) {
            if (!first) {
                csv += ',';
            }
            first = false;
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
                appendText(csv, field);
            } else {
                csv += std::to_string(field);
            }
        });
        csv += kLineEnd;
    }
    return csv;
}

} // namespace quillon
