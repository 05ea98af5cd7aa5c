// One record per id and kind: a workspace whose list repeats an id holds two versions of
// one record, and whichever a check looks at, the other could pass unchecked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lw {

using Json = nlohmann::json;

// The refusal of a workspace in which two records of `issuers`, `clients`, `invoices`,
// `documents` or `persons` have the same id ("Two invoices have the same id."), or
// nothing. Records without an id and lists that are no arrays are not compared here.
std::optional<std::string> repeated_record_id(const Json& workspace);

// The same answer for a workspace still in its JSON text, found by one pass over the text
// without building the document (a plain save stores the text as it comes, and a 10 MB
// workspace parsed whole would cost many times the write). Text that is not one JSON object
// gives nothing, as it is stored as it comes.
std::optional<std::string> repeated_record_id_in_text(std::string_view text);

}  // namespace lw
