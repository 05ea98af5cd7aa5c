// The JSON reader and read_args: any body, as JSON or raw, gives arguments or a sentence, and
// what was read can always be written back.
#include "fuzz_support.h"
#include "main/args.h"
#include "main/json_reader.h"

namespace {

const lw::ArgSpec kSpecs[] = {
    {"name", lw::ArgType::Text},          {"note", lw::ArgType::OptionalText},
    {"flag", lw::ArgType::OptionalBool},  {"pdfs", lw::ArgType::Bool},
    {"minutes", lw::ArgType::WholeNumber}, {"detail", lw::ArgType::JsonValue},
    {"bytes", lw::ArgType::ByteList},
};

// Each argument on its own, so a fault in one key does not hide the others.
void read_each(const lw::CommandCall& call) {
  for (const lw::ArgSpec& arg : kSpecs) {
    const auto args = lw::read_args("cmd", std::span(&arg, 1), call);
    if (!args) {
      lw::fuzz::require(args.error().starts_with("invalid args `"), "failures are sentences");
      continue;
    }
    if (arg.type == lw::ArgType::JsonValue) {
      (void)args->json_value(arg.key).dump(-1, ' ', false, lw::Json::error_handler_t::replace);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = lw::fuzz::text_of(data, size);
  lw::CommandCall call;
  call.name = "cmd";
  call.body = std::string(text);
  (void)lw::read_args("cmd", kSpecs, call);
  read_each(call);
  call.body_kind = lw::CommandCall::Body::Raw;
  (void)lw::read_args("cmd", kSpecs, call);

  const std::string_view keys[] = {"bytes"};
  if (auto document = lw::read_json_document(text, keys)) {
    (void)document->root.dump(-1, ' ', false, lw::Json::error_handler_t::replace);
    (void)lw::describe_json_value(document->root);
  }
  return 0;
}
