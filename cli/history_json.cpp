#include "cli/history_json.h"

#include <nlohmann/json.hpp>

namespace quillon::cli {

std::string historyJsonLine(const UpdateRecord& record)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    forEachField(record, [&object](const char* name, const auto& field) { object[name] = field; });
    // A device path is whatever bytes the operator gave; bytes that are not
    // UTF-8 come out as U+FFFD rather than stopping the listing.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace quillon::cli
