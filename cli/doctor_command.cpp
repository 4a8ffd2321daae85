/*
 * Reports what AdapterDoctor::examine finds, either as one JSON object holding a findings array
 * and a needs_cure flag, or as the formatted finding lines followed by a problem count. Both forms
 * return 1 exactly when needsCure(findings) is true, so the exit status does not depend on the
 * format.
 */
#include "cli/doctor_command.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace quillon::cli {

namespace {

std::string jsonText(const std::vector<AdapterFinding>& findings)
{
    // ordered_json keeps keys in insertion order, so every object reads device, severity, what,
    // cure.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const AdapterFinding& finding : findings) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["device"] = finding.device;
        object["severity"] = severityName(finding.severity);
        object["what"] = finding.what;
        object["cure"] = finding.cure;
        list.push_back(std::move(object));
    }
    nlohmann::ordered_json all = nlohmann::ordered_json::object();
    all["findings"] = std::move(list);
    all["needs_cure"] = needsCure(findings);
    // Names come from sysfs and /proc: bytes that are not UTF-8 come out as
    // U+FFFD rather than stopping the report.
    return all.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace

int runDoctorCommand(const AdapterDoctor& doctor, bool json, TerminalStream& out)
{
    const std::vector<AdapterFinding> findings = doctor.examine();
    const bool cure = needsCure(findings);
    if (json) {
        out.write(jsonText(findings));
        return cure ? 1 : 0;
    }

    std::string text;
    for (const std::string& line : formatFindings(findings)) {
        text += line + "\n";
    }
    // The closing sentence counts only Problem findings, while the exit status follows needsCure.
    const auto problems = std::count_if(findings.begin(), findings.end(),
                                        [](const AdapterFinding& f) { return f.severity == FindingSeverity::Problem; });
    if (problems == 0) {
        text += "Nothing keeps the adapters from being used.\n";
    } else {
        // One problem takes the singular sentence; two or more take the count and the plural.
        text += problems == 1
                    ? std::string("1 problem found; its cure is on the line under it.\n")
                    : std::to_string(problems) + " problems found; each one's cure is on the line under it.\n";
    }
    out.write(text);
    return cure ? 1 : 0;
}

} // namespace quillon::cli
