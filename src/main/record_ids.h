// One record per id and kind: a workspace whose list repeats an id holds two versions of
// one record, and whichever a check looks at, the other could pass unchecked.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lw {

using Json = nlohmann::json;

// The refusal of a workspace in which two records of `issuers`, `clients`, `invoices`,
// `documents` or `persons` have the same id ("Two invoices have the same id."), or
// nothing. Records without an id and lists that are no arrays are not compared here.
std::optional<std::string> repeated_record_id(const Json& workspace);

}  // namespace lw
