// Template ids and uploads: the id before the first NUL, the zip after it. Only ids that
// are safe file names pass, and the checks answer one of their three sentences.
#include "fuzz_support.h"
#include "main/template_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lw::fuzz::require;
  const std::string_view text = lw::fuzz::text_of(data, size);
  const std::size_t split = std::min(text.find('\0'), text.size());
  const std::string_view id = text.substr(0, split);
  const std::string_view zip = text.substr(std::min(split + 1, text.size()));
  if (lw::is_valid_template_id(id)) {
    require(id.size() <= 80 && id.find_first_of("./\\") == std::string_view::npos,
            "a valid id is a plain short name");
  }
  const auto checked = lw::check_template_upload(id, zip);
  if (checked) {
    require(lw::is_valid_template_id(id) && zip.starts_with("PK"), "only a zip with an id passes");
  } else {
    const std::string& e = checked.error();
    require(e == "Invalid template id." || e == "The template is larger than 50 MB." ||
                e == "That is not a zip file.",
            "one of the three sentences");
  }
  return 0;
}
