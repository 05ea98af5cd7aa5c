// Reading and making zips in the export and import tests, and a protected scratch folder.
#pragma once

#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vault/password_key.h"
#include "vault/protection_setup.h"
#include "vault/signed_in_session.h"
#include "vault_test_platform.h"

namespace lw::transfer_testing {

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool stored = false;
  std::uint32_t attributes = 0;  // the external attributes, Unix mode in the high half
};

// The entries of a zip file in order; empty (and a test failure) when it cannot be read.
inline std::vector<ZipEntry> read_zip(const std::filesystem::path& path) {
  std::vector<ZipEntry> entries;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "cannot open " << path << ": libzip error " << error;
    return entries;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto at = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, at, 0, &stat);
    ZipEntry entry;
    entry.name = stat.name;
    entry.stored = stat.comp_method == ZIP_CM_STORE;
    zip_uint8_t system = 0;
    zip_file_get_external_attributes(archive, at, 0, &system, &entry.attributes);
    entry.bytes.resize(stat.size);
    zip_file_t* file = zip_fopen_index(archive, at, 0);
    if (file == nullptr || zip_fread(file, entry.bytes.data(), stat.size) !=
                               static_cast<zip_int64_t>(stat.size)) {
      ADD_FAILURE() << "cannot read " << entry.name;
    }
    if (file != nullptr) zip_fclose(file);
    entries.push_back(std::move(entry));
  }
  zip_discard(archive);
  return entries;
}

// The names of a zip's entries in order.
inline std::vector<std::string> zip_names(const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const ZipEntry& entry : read_zip(path)) names.push_back(entry.name);
  return names;
}

// A zip in memory of the given (name, bytes) pairs, in order, all stored.
inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_source_keep(buffer);
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t at = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (at < 0) {
      ADD_FAILURE() << "cannot add " << name << ": " << zip_strerror(archive);
      zip_source_free(source);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
  }
  zip_close(archive);
  std::string out;
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  out.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

inline constexpr const char* kPassword = "a long password";

inline constexpr const char* kTwoIssuers = R"({"version":2,
  "issuers":[{"id":"acme","name":"Acme"},{"id":"globex","name":"Globex"}],
  "clients":[{"id":"c1","name":"First"}],
  "invoices":[{"id":"i1","issuerId":"acme","number":"A-1","total":100},
              {"id":"i2","issuerId":"globex","number":"G-1","total":10}],
  "documents":[],"persons":[]})";

// Protects `folder` (holding kTwoIssuers) with "Ann" as its admin and leaves her signed in.
inline void protect(vault_testing::VaultTestPlatform& platform,
                    vault_testing::ScratchFolder& folder) {
  (void)lock_session().take();
  folder.put("invoices.json", kTwoIssuers);
  SetupOptions options;
  options.kdf = KdfParams{8, 1, 1};
  auto setup = vault_setup(platform, folder.path, "Ann", kPassword, options);
  ASSERT_TRUE(setup.has_value()) << setup.error();
}

}  // namespace lw::transfer_testing
