// The protected-file envelope: any bytes parse as an envelope or "<name> is damaged.", an
// envelope opens or is refused with a sentence, and sealed content that is not the JSON a
// data file holds is refused the same way.
#include "fuzz_support.h"
#include "vault/protected_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lw;
  static const SessionKeys keys = fuzz::admin_keys();
  static const std::vector<PublicKey> signers = {keys.signing_key->public_key};
  const std::string_view bytes = fuzz::text_of(data, size);

  if (auto file = parse_protected_file(bytes, kAnyFileName)) {
    (void)open_envelope(*file, file->kind, file->id, keys, signers, kAnyFileName);
    (void)open_envelope(*file, "data", "shared", keys, signers, kAnyFileName);
  } else {
    fuzz::require(file.error() == "A file is damaged.", "a damaged envelope is one sentence");
  }

  // The same bytes as the sealed content of the shared data file.
  fuzz::FuzzPlatform platform;
  const auto sealed = seal_protected_file(platform, "data", "shared", "shared", keys.shared_key,
                                          *keys.signing_key, byte_span(bytes));
  fuzz::require(sealed.has_value(), "sealing works");
  const std::filesystem::path& folder = fuzz::scratch_folder();
  std::filesystem::create_directories(folder / "data");
  fuzz::put_file(data_file_path(folder, "shared"), *sealed);
  if (auto value = read_data_file(folder, "shared", keys, signers); value && *value) {
    (void)(*value)->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return 0;
}
