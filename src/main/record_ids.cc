#include "main/record_ids.h"

#include <set>

namespace lw {

std::optional<std::string> repeated_record_id(const Json& workspace) {
  if (!workspace.is_object()) return std::nullopt;
  for (const char* list : {"issuers", "clients", "invoices", "documents", "persons"}) {
    const auto records = workspace.find(list);
    if (records == workspace.end() || !records->is_array()) continue;
    std::set<std::string> seen;
    for (const Json& record : *records) {
      if (!record.is_object()) continue;
      const auto id = record.find("id");
      if (id == record.end() || id->is_null()) continue;
      // Keyed as the rights checks match records: the text, or the JSON of any other id.
      const std::string key = id->is_string() ? id->get<std::string>() : id->dump();
      if (!seen.insert(key).second) return std::string("Two ") + list + " have the same id.";
    }
  }
  return std::nullopt;
}

}  // namespace lw
