#include "vault/protected_template_file.h"

#include "main/file_errors.h"
#include "main/file_read.h"
#include "main/template_store.h"
#include "vault/protected_file.h"
#include "vault/vault_document.h"

namespace lw {

std::filesystem::path build_template_path(const std::filesystem::path& data_folder,
                                          std::string_view id) {
  return templates_folder(data_folder) / (std::string(id) + ".bin");
}

std::expected<std::string, std::string> read_template_file(
    const std::filesystem::path& data_folder, const SessionKeys& keys, std::string_view id) {
  if (!is_valid_template_id(id)) return std::unexpected(std::string("Invalid template id."));
  // The signing keys are trusted only from a vault the session's admin key signed.
  const auto vault = read_trusted_vault(data_folder, keys);
  if (!vault) return std::unexpected(vault.error());
  const std::filesystem::path path = build_template_path(data_folder, id);
  const auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(could_not_read(path, bytes.error()));
  const auto file = parse_protected_file(*bytes, kTemplateFileName);
  if (!file) return std::unexpected(file.error());
  const auto signing_keys = collect_signing_keys(*vault);
  if (!signing_keys) return std::unexpected(signing_keys.error());
  const auto zip = open_envelope(*file, "template", id, keys, *signing_keys, kTemplateFileName);
  if (!zip) return std::unexpected(zip.error());
  return std::string(zip->view());
}

}  // namespace lw
