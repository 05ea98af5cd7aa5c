#include "vault/workspace_split.h"

#include "main/helpers.h"

namespace lw {
namespace {

constexpr const char* kRecordLists[] = {"invoices", "documents", "persons"};

}  // namespace

std::expected<WorkspaceParts, std::string> split_by_issuer(const Json& workspace) {
  if (!workspace.is_object()) return std::unexpected(std::string("The data to save is not valid."));

  WorkspaceParts parts;
  for (const Json& issuer : get_array_field(workspace, "issuers")) {
    const std::string id = get_text_field(issuer, "id");
    if (id.empty()) return std::unexpected(std::string("An issuer has no id."));
    const auto [at, added] =
        parts.emplace("issuer:" + id, Json{{"issuer", issuer}, {"invoices", Json::array()}});
    if (!added) return std::unexpected(std::string("Two issuers have the same id."));
  }

  Json shared = workspace;
  shared.erase("version");
  shared.erase("issuers");
  for (const char* list : kRecordLists) {
    Json unowned = Json::array();
    for (const Json& record : get_array_field(workspace, list)) {
      const auto owner = parts.find("issuer:" + get_text_field(record, "issuerId"));
      if (owner == parts.end()) {
        unowned.push_back(record);
      } else {
        Json& owned = owner->second[list];
        if (!owned.is_array()) owned = Json::array();
        owned.push_back(record);
      }
    }
    if (unowned.empty() && std::string_view(list) != "invoices") {
      shared.erase(list);
    } else {
      shared[list] = std::move(unowned);
    }
  }
  if (!shared.contains("clients")) shared["clients"] = Json::array();
  parts.emplace("shared", std::move(shared));
  return parts;
}

}  // namespace lw
