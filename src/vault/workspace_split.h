// How a workspace document is divided among a protected folder's data files: one part per
// issuer with that issuer's records, and the shared part with everything else.
#pragma once

#include <expected>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace lw {

using Json = nlohmann::json;

// Scope ("shared", or "issuer:" + issuer id) -> the content of that scope's data file.
using WorkspaceParts = std::map<std::string, Json>;

// The parts of a workspace. Each issuer's part is {"issuer", "invoices" (always), and
// "documents" and "persons" when it has any}, the records being those whose `issuerId`
// text is that issuer's id. The shared part is the document without `version` and
// `issuers`, with `invoices` always (the invoices of no known issuer), `documents` and
// `persons` only when some name no known issuer, and `clients` (an empty list when
// missing); every other key as it is. Fails with "The data to save is not valid." (not an
// object), "An issuer has no id." (a missing or empty `id`) or "Two issuers have the same
// id.". The records are moved out of `workspace`, not copied.
std::expected<WorkspaceParts, std::string> split_by_issuer(Json workspace);

}  // namespace lw
