#include "vault/workspace_split.h"

#include <utility>

#include "main/helpers.h"

namespace lw {
namespace {

constexpr const char* kRecordLists[] = {"invoices", "documents", "persons"};

// Takes the list `key` out of the object `from`: its elements when it is an array, else none.
Json::array_t take_list(Json& from, const char* key) {
  const auto found = from.find(key);
  if (found == from.end() || !found->is_array()) return {};
  return std::move(found->get_ref<Json::array_t&>());
}

}  // namespace

std::expected<WorkspaceParts, std::string> split_by_issuer(Json workspace) {
  if (!workspace.is_object()) return std::unexpected(std::string("The data to save is not valid."));

  // The records move from the document into their parts: a workspace of thousands of
  // invoices is divided without a copy of any of them.
  WorkspaceParts parts;
  for (Json& issuer : take_list(workspace, "issuers")) {
    const std::string id = get_text_field(issuer, "id");
    if (id.empty()) return std::unexpected(std::string("An issuer has no id."));
    const auto [at, added] = parts.emplace(
        "issuer:" + id, Json{{"issuer", std::move(issuer)}, {"invoices", Json::array()}});
    if (!added) return std::unexpected(std::string("Two issuers have the same id."));
  }

  Json& shared = workspace;
  shared.erase("version");
  shared.erase("issuers");
  for (const char* list : kRecordLists) {
    Json unowned = Json::array();
    for (Json& record : take_list(workspace, list)) {
      const auto owner = parts.find("issuer:" + get_text_field(record, "issuerId"));
      if (owner == parts.end()) {
        unowned.push_back(std::move(record));
      } else {
        Json& owned = owner->second[list];
        if (!owned.is_array()) owned = Json::array();
        owned.push_back(std::move(record));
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
