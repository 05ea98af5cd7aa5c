#include "vault/protected_save.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <future>
#include <thread>
#include <set>
#include <system_error>

#include "main/beneath.h"
#include "main/json_reader.h"
#include "main/file_read.h"
#include "main/helpers.h"
#include "main/record_ids.h"
#include "main/new_file.h"
#include "vault/canonical_json.h"
#include "vault/crypto.h"
#include "vault/protected_file.h"
#include "vault/session_binding.h"
#include "vault/vault_document.h"
#include "vault/vault_grants.h"
#include "vault/visible_workspace.h"
#include "vault/workspace_reader.h"

namespace lw {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kIssuerPrefix = "issuer:";
constexpr const char* kNoAccess = "You don't have access to these issuers.";

using RecordIndex = std::map<std::string, IndexedRecord>;

std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// The key a record is indexed and matched by.
std::string record_key(const Json& record) {
  if (record.is_object()) {
    const auto id = record.find("id");
    if (id != record.end()) return id->is_string() ? id->get<std::string>() : canonical_json(*id);
  }
  return canonical_json(nullptr);
}

bool same_content(const Json& a, const Json& b) { return canonically_equal(a, b); }

// Where a record of one list is, found by its id: the scope of its part and the record
// itself, which stays in that part.
struct RecordRef {
  const std::string* scope;
  const Json* record;
};

// The records of one list over every part, by record_key; the first record of an id is the
// one indexed, as index_by_id does. For reading only: the keys point into the records (or
// into `other_keys` for ids that are not texts), so the index is dropped before its parts
// change.
struct RecordRefs {
  using Entry = std::map<std::string_view, RecordRef>::value_type;
  std::deque<std::string> other_keys;
  std::map<std::string_view, RecordRef> by_id;
};

RecordRefs refs_by_id(const WorkspaceParts& parts, std::string_view list) {
  RecordRefs refs;
  for (const auto& [scope, part] : parts) {
    for (const Json& record : get_array_field(part, list)) {
      const auto id = record.is_object() ? record.find("id") : record.end();
      std::string_view key;
      if (record.is_object() && id != record.end() && id->is_string()) {
        key = id->get_ref<const std::string&>();
      } else {
        key = refs.other_keys.emplace_back(record_key(record));
      }
      refs.by_id.try_emplace(key, RecordRef{&scope, &record});
    }
  }
  return refs;
}

// The member `key` of an object, null when missing (or not an object).
Json member_or_null(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? Json(nullptr) : *found;
}

// The member `key` of an object when it is an array, else an empty array.
Json list_or_empty(const Json& value, std::string_view key) {
  if (!value.is_object()) return Json::array();
  const auto found = value.find(key);
  return found != value.end() && found->is_array() ? *found : Json::array();
}

// Sets `to[key]` to what `from` holds there, taking the member out when `from` has none.
void copy_member(Json& to, const Json& from, const std::string& key) {
  if (from.is_object() && from.contains(key)) {
    to[key] = from.at(key);
  } else {
    to.erase(key);
  }
}

// The fields of an issued invoice that may still change without the right to edit it.
bool is_workflow_field(std::string_view key) {
  return key == "status" || key == "paidOn" || key == "sentOn" || key == "updatedAt";
}

// Whether two invoices are the same once their workflow fields are left out of both, as
// canonical JSON compares them; walked in place, without copying either invoice.
bool same_apart_from_workflow(const Json& a, const Json& b) {
  if (!a.is_object() || !b.is_object()) return same_content(a, b);
  const auto& left = a.get_ref<const Json::object_t&>();
  const auto& right = b.get_ref<const Json::object_t&>();
  auto l = left.begin();
  auto r = right.begin();
  for (;;) {
    while (l != left.end() && is_workflow_field(l->first)) ++l;
    while (r != right.end() && is_workflow_field(r->first)) ++r;
    if (l == left.end() || r == right.end()) return l == left.end() && r == right.end();
    if (l->first != r->first && !same_content(Json(l->first), Json(r->first))) return false;
    if (!same_content(l->second, r->second)) return false;
    ++l;
    ++r;
  }
}

// The entries of `stored` for which `refuse(entry)` holds, in index order. The decisions are
// independent and only read, so runs of them are made on several threads: a workspace of
// thousands of invoices has each compared with its new copy.
template <typename Refuse>
std::vector<const RecordRefs::Entry*> refused_entries(const RecordRefs& stored, Refuse refuse) {
  std::vector<const RecordRefs::Entry*> entries;
  entries.reserve(stored.by_id.size());
  for (const auto& entry : stored.by_id) entries.push_back(&entry);
  // At most eight runs, and none shorter than a thousand records: a thread costs more than
  // deciding a few records takes.
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const std::size_t run_size = std::max<std::size_t>(1024, (entries.size() + threads - 1) / threads);
  std::vector<char> refused_flags(entries.size(), 0);
  std::vector<std::future<void>> runs;
  for (std::size_t from = 0; from < entries.size(); from += run_size) {
    const std::size_t to = std::min(entries.size(), from + run_size);
    runs.push_back(std::async(std::launch::async, [&, from, to] {
      for (std::size_t i = from; i < to; ++i) refused_flags[i] = refuse(*entries[i]) ? 1 : 0;
    }));
  }
  for (auto& run : runs) run.get();
  std::vector<const RecordRefs::Entry*> refused;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (refused_flags[i]) refused.push_back(entries[i]);
  }
  return refused;
}

// Puts the stored record back: every copy of its id leaves every part, and the stored one
// goes back into the list of the part it was stored in.
void restore_record(WorkspaceParts& parts, const std::string& list, const std::string& key,
                    const RecordRef& stored) {
  for (auto& [scope, part] : parts) {
    const auto records = part.find(list);
    if (records == part.end() || !records->is_array()) continue;
    Json kept = Json::array();
    for (Json& record : *records) {
      if (record_key(record) != key) kept.push_back(std::move(record));
    }
    *records = std::move(kept);
  }
  const auto home = parts.find(*stored.scope);
  if (home == parts.end()) return;
  Json& records = home->second[list];
  if (!records.is_array()) records = Json::array();
  records.push_back(*stored.record);
}

// "documents" and "persons" appear in a part only when it has some, as the division writes
// them; a list emptied by putting records back goes again.
void drop_empty_lists(WorkspaceParts& parts) {
  for (auto& [scope, part] : parts) {
    for (const char* list : {"documents", "persons"}) {
      const auto records = part.find(list);
      if (records != part.end() && records->is_array() && records->empty()) part.erase(records);
    }
  }
}

std::string document_label(const Json& document) {
  const std::string title = get_text_field(document, "title");
  const std::string number = get_text_field(document, "number");
  if (title.empty() && number.empty()) return "untitled";
  if (title.empty() || number.empty()) return title + number;
  return title + " " + number;
}

// The issuer ids "vault.json" lists; anything but a text is passed over.
std::vector<std::string> listed_issuers(const Json& vault) {
  std::vector<std::string> ids;
  for (const Json& id : get_array_field(vault, "issuers")) {
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  return ids;
}

bool name_taken(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Keeps the first state of the day of a data file in "backups/<day>/": only when the file
// exists and the day has no copy of it yet. Best effort: a failed copy never stops a save.
void keep_first_state_of_day(const fs::path& data_folder, const fs::path& file,
                             const std::string& day) {
  if (day.empty() || !name_taken(file)) return;
  const fs::path folder = data_folder / "backups" / day;
  const fs::path copy = folder / file.filename();
  if (name_taken(copy)) return;
  // Beneath the data folder: a link planted for "backups" or a day's folder is not followed.
  if (!open_folder_beneath(data_folder, folder, /*create=*/true)) return;
  const auto content = read_file_beneath(data_folder, file);
  if (!content) return;
  (void)add_new_file_beneath(data_folder, copy, *content);
}

// The rights checks of one save, each one putting back what the person may not change.
class SaveChecks {
 public:
  SaveChecks(const SignedInSession& session, const VisibleDataFiles& stored,
             WorkspaceParts& parts, std::vector<std::string>& kept)
      : session_(session), stored_(stored), parts_(parts), kept_(kept) {}

  void issuer_records() {
    if (has_right(session_, "manageIssuers")) return;
    for (auto& [scope, part] : parts_) {
      if (!scope.starts_with(kIssuerPrefix)) continue;
      const auto stored = stored_.find(scope);
      if (stored == stored_.end()) continue;
      const Json stored_issuer = member_or_null(stored->second, "issuer");
      if (same_content(member_or_null(part, "issuer"), stored_issuer)) continue;
      copy_member(part, stored->second, "issuer");
      kept_.push_back("issuer " + get_text_field(stored_issuer, "name"));
    }
  }

  // Puts back each stored record of `kind` whose change `allowed` refuses, naming it by `label`.
  template <typename Allowed, typename Label>
  void keep_refused(const char* kind, Allowed allowed, Label label) {
    const RecordRefs stored = refs_by_id(stored_, kind);
    std::vector<const RecordRefs::Entry*> refused;
    {
      const RecordRefs sent = refs_by_id(parts_, kind);
      refused = refused_entries(stored, [&](const RecordRefs::Entry& entry) {
        const auto now = sent.by_id.find(entry.first);
        return !allowed(entry.second, now == sent.by_id.end() ? nullptr : &now->second);
      });
    }
    for (const auto* entry : refused) {
      restore_record(parts_, kind, std::string(entry->first), entry->second);
      kept_.push_back(label(*entry->second.record));
    }
  }

  void invoices() {
    keep_refused(
        "invoices", [&](const auto& was, const auto* now) { return invoice_change_allowed(was, now); },
        [](const Json& r) { return "invoice " + get_text_field(r, "number"); });
  }

  void clients() {
    if (has_right(session_, "manageClients")) return;
    Json& shared = parts_.at("shared");
    Json clients = list_or_empty(shared, "clients");
    const auto stored_shared = stored_.find("shared");
    const Json stored_clients =
        stored_shared == stored_.end() ? Json::array() : list_or_empty(stored_shared->second, "clients");
    std::set<std::string> seen;
    for (const Json& old : stored_clients) {
      const std::string key = record_key(old);
      if (!seen.insert(key).second) continue;
      const auto now = std::find_if(clients.begin(), clients.end(),
                                    [&](const Json& client) { return record_key(client) == key; });
      if (now == clients.end()) {
        clients.push_back(old);
      } else if (!same_content(*now, old)) {
        *now = old;
      } else {
        continue;
      }
      kept_.push_back("client " + get_text_field(old, "name"));
    }
    shared["clients"] = std::move(clients);
  }

  void languages() {
    if (has_right(session_, "manageTemplates")) return;
    Json& shared = parts_.at("shared");
    const auto stored_shared = stored_.find("shared");
    const Json stored = stored_shared == stored_.end() ? Json::object() : stored_shared->second;
    if (same_content(list_or_empty(shared, "languages"), list_or_empty(stored, "languages"))) return;
    copy_member(shared, stored, "languages");
    kept_.push_back("the languages");
  }

  void documents() {
    keep_refused(
        "documents", [&](const auto& was, const auto* now) { return document_change_allowed(was, now); },
        [](const Json& r) { return "document " + document_label(r); });
  }

  void persons() {
    if (has_right(session_, "manageClients")) return;
    const RecordRefs stored = refs_by_id(stored_, "persons");
    std::vector<const RecordRefs::Entry*> refused;
    {
      const RecordRefs sent = refs_by_id(parts_, "persons");
      refused = refused_entries(stored, [&](const RecordRefs::Entry& entry) {
        const auto now = sent.by_id.find(entry.first);
        return now == sent.by_id.end() || *now->second.scope != *entry.second.scope ||
               !same_content(*now->second.record, *entry.second.record);
      });
    }
    for (const auto* entry : refused) {
      restore_record(parts_, "persons", std::string(entry->first), entry->second);
      kept_.push_back("person " + get_text_field(*entry->second.record, "name"));
    }
  }

 private:
  // Whether the person may turn the stored invoice `old` into `now` (null: deleted it).
  bool invoice_change_allowed(const RecordRef& old, const RecordRef* now) const {
    if (!now) return has_right(session_, "deleteInvoices");
    bool allowed = true;
    if (get_text_field(*old.record, "status") != "draft") {
      // Issued invoices may still move along: paid, sent, their dates.
      const bool only_workflow =
          *now->scope == *old.scope && get_text_field(*now->record, "status") != "draft" &&
          same_apart_from_workflow(*old.record, *now->record);
      if (!only_workflow) allowed = has_right(session_, "editIssued");
    }
    if (allowed && get_text_field(*old.record, "sentOn") != get_text_field(*now->record, "sentOn")) {
      allowed = has_right(session_, "sendInvoices");
    }
    return allowed;
  }

  // Whether the person may turn the stored document `old` into `now` (null: deleted it).
  bool document_change_allowed(const RecordRef& old, const RecordRef* now) const {
    if (!now) return has_right(session_, "deleteInvoices");
    if (get_text_field(*old.record, "status") != "final") return true;
    return (*now->scope == *old.scope && same_content(*now->record, *old.record)) ||
           has_right(session_, "editIssued");
  }

  const SignedInSession& session_;
  const VisibleDataFiles& stored_;
  WorkspaceParts& parts_;
  std::vector<std::string>& kept_;
};

// Takes the keys of `ids` (and their pending keys) out of the session.
using TakenKeys = std::vector<std::pair<std::string, SecretKey>>;
TakenKeys take_issuer_keys(SessionKeys& keys, const std::vector<std::string>& ids) {
  TakenKeys taken;
  for (const std::string& id : ids) {
    if (auto node = keys.issuer_keys.extract(id)) {
      taken.emplace_back(id, std::move(node.mapped()));
    }
    if (auto node = keys.next_keys.extract(std::string(kIssuerPrefix) + id)) {
      taken.emplace_back(node.key(), std::move(node.mapped()));
    }
  }
  return taken;
}

// Gives taken keys back: issuer keys under their id, pending keys under their scope.
void give_back_keys(SessionKeys& keys, TakenKeys& taken) {
  for (auto& [name, key] : taken) {
    if (std::string_view(name).starts_with(kIssuerPrefix)) {
      keys.next_keys.insert_or_assign(name, std::move(key));
    } else {
      keys.issuer_keys.insert_or_assign(name, std::move(key));
    }
  }
  taken.clear();
}

void drop_issuer_keys(SessionKeys& keys, const std::vector<std::string>& ids) {
  TakenKeys taken = take_issuer_keys(keys, ids);
  for (auto& [name, key] : taken) key.wipe();
}

// Lists the new issuers in "vault.json" and drops the removed ones, with every person's
// grants rebuilt from the session's keys and the document signed again.
std::expected<void, std::string> update_vault_issuers(Platform& platform,
                                                      const fs::path& data_folder, Json vault,
                                                      const std::vector<std::string>& known,
                                                      const SaveDataReply& reply,
                                                      SignedInSession& session) {
  SessionKeys& keys = session.keys;
  std::set<std::string> ids(known.begin(), known.end());
  for (const std::string& id : reply.removed) ids.erase(id);
  ids.insert(reply.created.begin(), reply.created.end());
  vault["issuers"] = Json(std::vector<std::string>(ids.begin(), ids.end()));

  // The removed issuers' keys leave the session first, so no grant hands them out again.
  TakenKeys taken = take_issuer_keys(keys, reply.removed);
  auto refreshed = refresh_public_and_grants(platform, vault, keys);
  if (refreshed && !keys.admin_key) refreshed = fail("Only an admin can do that.");
  if (refreshed) {
    sign_vault(vault, *keys.admin_key);
    refreshed = write_session_vault(data_folder, vault, session);
  }
  if (!refreshed) {
    give_back_keys(keys, taken);
    return refreshed;
  }
  for (auto& [name, key] : taken) key.wipe();
  return {};
}

// The scopes whose new content is what their file holds already, so they are not written.
// Each scope is compared on a thread of its own: an unchanged part is walked to its end.
std::set<std::string> unchanged_scopes(const WorkspaceParts& parts, const VisibleDataFiles& stored) {
  std::vector<std::pair<const std::string*, std::future<bool>>> comparisons;
  for (const auto& [scope, content] : parts) {
    const auto old = stored.find(scope);
    if (old == stored.end()) continue;
    comparisons.emplace_back(&scope, std::async(std::launch::async, [&old_content = old->second, &content] {
      return same_content(old_content, content);
    }));
  }
  std::set<std::string> unchanged;
  for (auto& [scope, same] : comparisons) {
    if (same.get()) unchanged.insert(*scope);
  }
  return unchanged;
}

// Takes apart, on a thread of its own, what a save read and no longer needs: freeing a
// workspace's worth of JSON costs about as much as reading it, and the answer need not wait.
void free_in_background(VisibleDataFiles files) {
  std::thread([files = std::move(files)]() mutable { VisibleDataFiles().swap(files); }).detach();
}

// Keeps what every file of the save now holds, with the file's identity, for the session's
// next save: each part is either what its unchanged file held already or what was just
// written. A file that cannot be looked at is simply not kept.
void remember_files(const fs::path& data_folder, std::string signers, WorkspaceParts& parts,
                    KnownDataFiles& known) {
  known.signers = std::move(signers);
  for (auto& [scope, content] : parts) {
    const auto identity = data_file_identity(data_file_path(data_folder, scope));
    if (identity) known.files.insert_or_assign(scope, KnownDataFile{*identity, std::move(content)});
  }
}

}  // namespace

bool SaveDataReply::empty() const {
  return changed.empty() && created.empty() && removed.empty() && kept.empty();
}

Json SaveDataReply::to_json() const {
  return Json{{"changed", changed}, {"created", created}, {"kept", kept}, {"removed", removed}};
}

std::map<std::string, IndexedRecord> index_by_id(const WorkspaceParts& parts,
                                                 std::string_view list) {
  RecordIndex index;
  for (const auto& [scope, part] : parts) {
    for (const Json& record : get_array_field(part, list)) {
      index.try_emplace(record_key(record), IndexedRecord{scope, record});
    }
  }
  return index;
}

std::expected<SaveDataReply, std::string> save_protected_workspace(
    Platform& platform, const fs::path& data_folder, SignedInSession& session,
    std::string_view workspace_text, std::string_view day) {
  if (!can_write(session)) return fail("You can only view this data.");
  // Read with the depth cap: the records are walked, compared and written back recursively.
  Json workspace = read_workspace_json(workspace_text).value_or(Json());
  if (!workspace.is_object()) return fail("The data to save is not valid.");
  if (auto repeated = repeated_record_id(workspace)) return fail(*repeated);

  auto vault = read_trusted_vault(data_folder, session.keys);
  if (!vault) return std::unexpected(vault.error());
  const std::vector<std::string> known = listed_issuers(*vault);
  const std::set<std::string> known_set(known.begin(), known.end());
  // The files this session's last save left behind are not read again; any other is.
  auto signers = signers_of(*vault);
  if (!signers) return std::unexpected(signers.error());
  auto stored = read_visible_data_files(data_folder, *vault, session.keys, session.known_files);
  if (!stored) return std::unexpected(stored.error());
  auto divided = split_by_issuer(std::move(workspace));
  if (!divided) return std::unexpected(divided.error());
  WorkspaceParts& parts = *divided;

  SaveDataReply reply;
  const bool admin = is_admin(session);
  for (const auto& [scope, part] : parts) {
    if (!scope.starts_with(kIssuerPrefix)) continue;
    const std::string id = scope.substr(kIssuerPrefix.size());
    if (known_set.contains(id)) {
      if (!session.keys.issuer_keys.contains(id)) return fail(kNoAccess);
    } else {
      if (!admin) return fail("Only an admin can add issuers.");
      reply.created.push_back(id);
    }
  }
  // A record may not leave its issuer's file for the shared one: it would move out of
  // reach of that issuer's people, or into reach of everyone.
  for (const char* list : {"invoices", "documents", "persons"}) {
    for (const Json& record : get_array_field(parts.at("shared"), list)) {
      if (known_set.contains(get_text_field(record, "issuerId"))) return fail(kNoAccess);
    }
  }

  for (const std::string& id : known) {
    const std::string scope = std::string(kIssuerPrefix) + id;
    if (!session.keys.issuer_keys.contains(id) || parts.contains(scope)) continue;
    if (admin) {
      reply.removed.push_back(id);
      continue;
    }
    // Only an admin removes issuers. An issuer whose file is gone has nothing to keep.
    const auto old = stored->find(scope);
    if (old == stored->end()) continue;
    parts[scope] = old->second;
    reply.kept.push_back("issuer " + get_text_field(member_or_null(old->second, "issuer"), "name"));
  }

  SaveChecks checks(session, *stored, parts, reply.kept);
  checks.issuer_records();
  checks.invoices();
  checks.clients();
  checks.languages();
  checks.documents();
  checks.persons();
  drop_empty_lists(parts);

  for (const std::string& id : reply.created) {
    auto key = random_key(platform);
    if (!key) {
      drop_issuer_keys(session.keys, reply.created);
      return std::unexpected(key.error());
    }
    session.keys.issuer_keys.insert_or_assign(id, std::move(*key));
  }

  const std::string backup_day = sanitize_day(day);
  // "vault.json" first: a new issuer's file is never written under a key that only this
  // session knows, so a failed or interrupted write of the vault loses nothing. The session
  // keeps the new keys only once the vault holds them.
  if (!reply.created.empty() || !reply.removed.empty()) {
    if (auto updated =
            update_vault_issuers(platform, data_folder, *vault, known, reply, session);
        !updated) {
      drop_issuer_keys(session.keys, reply.created);
      return std::unexpected(updated.error());
    }
    for (const std::string& id : reply.removed) {
      const fs::path file = data_file_path(data_folder, std::string(kIssuerPrefix) + id);
      keep_first_state_of_day(data_folder, file, backup_day);
      // Best effort: the vault no longer lists the issuer, so a file left behind is ignored.
      (void)remove_file_beneath(data_folder, file);
    }
  }

  // A failure here leaves a new issuer listed without its file; the next save writes it.
  const std::set<std::string> unchanged = unchanged_scopes(parts, *stored);
  for (const auto& [scope, content] : parts) {
    if (unchanged.contains(scope)) continue;
    const fs::path file = data_file_path(data_folder, scope);
    keep_first_state_of_day(data_folder, file, backup_day);
    if (auto written = write_data_file(platform, data_folder, scope, content, session.keys);
        !written) {
      return std::unexpected(written.error());
    }
    reply.changed.push_back(scope);
  }
  remember_files(data_folder, std::move(*signers), parts, session.known_files);
  free_in_background(std::move(*stored));
  std::sort(reply.created.begin(), reply.created.end());
  std::sort(reply.removed.begin(), reply.removed.end());
  return reply;
}

}  // namespace lw
