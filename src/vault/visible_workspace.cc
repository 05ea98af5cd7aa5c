/*
 * Rebuilds one workspace document from the shared data file and the issuer files a session has
 * keys for. The vault is read and checked first, because its issuer list decides which files are
 * read and in what order their records are joined. Reading yields a map from scope to content, and
 * the merge walks the vault's list again to look each scope up.
 */
#include "vault/visible_workspace.h"

#include <future>
#include <optional>
#include <vector>

#include "main/helpers.h"
#include "vault/protected_file.h"
#include "vault/vault_document.h"

namespace lw {
namespace {

constexpr const char* kRecordLists[] = {"invoices", "documents", "persons"};

// The issuer ids the vault lists, in its order; anything but a text is passed over.
std::vector<std::string> listed_issuers(const Json& vault) {
  std::vector<std::string> ids;
  for (const Json& id : get_array_field(vault, "issuers")) {
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  return ids;
}

}  // namespace

std::expected<std::string, std::string> signers_of(const Json& vault) {
  const auto signing_keys = collect_signing_keys(vault);
  if (!signing_keys) return std::unexpected(signing_keys.error());
  std::string bytes;
  // The order of the keys is part of the result, so the same keys in another order compare as
  // different signers.
  for (const PublicKey& key : *signing_keys) bytes.append(key.begin(), key.end());
  return bytes;
}

std::expected<VisibleDataFiles, std::string> read_visible_data_files(
    const std::filesystem::path& data_folder, const Json& vault, const SessionKeys& keys) {
  KnownDataFiles none;
  return read_visible_data_files(data_folder, vault, keys, none);
}

std::expected<VisibleDataFiles, std::string> read_visible_data_files(
    const std::filesystem::path& data_folder, const Json& vault, const SessionKeys& keys,
    KnownDataFiles& known) {
  // The caller's cache is emptied before anything can fail, so an early return leaves it empty
  // too. The assignment is needed because a moved-from object has no guaranteed content.
  KnownDataFiles taken = std::move(known);
  known = KnownDataFiles();
  const auto signing_keys = collect_signing_keys(vault);
  if (!signing_keys) return std::unexpected(signing_keys.error());
  auto signers = signers_of(vault);
  if (!signers) return std::unexpected(signers.error());
  // Known content was checked against the old signing keys; when those differ, every file is read
  // again.
  if (taken.signers != *signers) taken.files.clear();

  std::vector<std::string> scopes = {"shared"};
  for (const std::string& id : listed_issuers(vault)) {
    // With issuers a, b, c and keys for a and c, the scopes are shared, issuer:a, issuer:c.
    if (keys.issuer_keys.contains(id)) scopes.push_back("issuer:" + id);
  }
  // Each file still known is taken as it is; each other one is checked, opened and read as
  // JSON on a thread of its own, so a folder of a few issuers with thousands of invoices is
  // read in the time of its largest file. The answers are taken in the order above, so the
  // first failure reported is always the same one.
  using Read = std::expected<std::optional<Json>, std::string>;
  // A future from std::async waits for its thread when destroyed. These are declared after the
  // signing keys the threads refer to, so the threads end before the keys do, even on an early
  // exit.
  std::vector<std::future<Read>> reads(scopes.size());
  std::vector<std::optional<Json>> found(scopes.size());
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    const auto same = taken.files.find(scopes[i]);
    if (same != taken.files.end() &&
        data_file_identity(data_file_path(data_folder, scopes[i])) == same->second.identity) {
      found[i] = std::move(same->second.content);
      continue;
    }
    reads[i] = std::async(std::launch::async, [&, scope = scopes[i]] {
      return read_data_file(data_folder, scope, keys, *signing_keys);
    });
  }
  std::vector<Read> answers;
  answers.reserve(reads.size());
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    // A slot without a future was filled from the known files.
    answers.push_back(reads[i].valid() ? reads[i].get() : Read(std::move(found[i])));
  }
  VisibleDataFiles files;
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    if (!answers[i]) return std::unexpected(answers[i].error());
    // An empty optional is a missing file, which gets no entry and is no failure.
    if (*answers[i]) files.emplace(scopes[i], std::move(**answers[i]));
  }
  return files;
}

std::expected<std::string, std::string> assemble_visible_workspace(
    const std::filesystem::path& data_folder, const SessionKeys& keys) {
  auto vault = read_trusted_vault(data_folder, keys);
  if (!vault) return std::unexpected(vault.error());
  auto files = read_visible_data_files(data_folder, *vault, keys);
  if (!files) return std::unexpected(files.error());

  const auto shared = files->find("shared");
  Json workspace = shared != files->end() && shared->second.is_object() ? shared->second
                                                                        : Json::object();
  std::map<std::string, Json> lists;
  for (const char* list : kRecordLists) {
    const auto found = workspace.find(list);
    // Starts each list with the shared records; issuer records are appended below, so 2 shared
    // invoices and 3 of an issuer give 5, shared first.
    lists[list] = found != workspace.end() && found->is_array() ? *found : Json::array();
  }
  Json issuers = Json::array();
  for (const std::string& id : listed_issuers(*vault)) {
    const auto file = files->find("issuer:" + id);
    if (file == files->end()) continue;
    const Json& content = file->second;
    const auto issuer = content.is_object() ? content.find("issuer") : content.end();
    // A file that was read but holds no issuer still adds a null.
    issuers.push_back(content.is_object() && issuer != content.end() ? *issuer : Json(nullptr));
    for (const char* list : kRecordLists) {
      for (const Json& record : get_array_field(content, list)) lists[list].push_back(record);
    }
  }
  workspace["version"] = 2;
  workspace["issuers"] = std::move(issuers);
  if (!workspace.contains("clients")) workspace["clients"] = Json::array();
  for (auto& [list, records] : lists) workspace[list] = std::move(records);
  // Invalid UTF-8 in a stored text is written as the replacement character; the default handler
  // would throw.
  return workspace.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lw
