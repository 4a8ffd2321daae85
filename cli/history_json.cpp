#include "cli/history_json.h"

#include <nlohmann/json.hpp>

namespace quillon::cli {

namespace {

nlohmann::ordered_json recordObject(const UpdateRecord& record)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    forEachField(record, [&object](const char* name, const auto& field) { object[name] = field; });
    return object;
}

std::string oneLine(const nlohmann::ordered_json& object)
{
    // A device path is whatever bytes the operator gave; bytes that are not
    // UTF-8 come out as U+FFFD rather than stopping the listing.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

std::string historyJsonLine(const UpdateRecord& record)
{
    return oneLine(recordObject(record));
}

std::string outcomeJsonLine(const UpdateRecord& record, std::string_view loggerLeft, int exitStatus)
{
    nlohmann::ordered_json object = recordObject(record);
    object["logger_left"] = loggerLeft;
    object["exit_status"] = exitStatus;
    return oneLine(object);
}

} // namespace quillon::cli
