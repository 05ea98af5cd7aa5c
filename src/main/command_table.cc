// One row per command. To give a command its real behaviour, write a handler with the
// CommandHandler signature in the feature's own file and put it in that command's row in
// place of not_built(...). The arguments listed in a row are read and checked before the
// handler runs; a raw-body command reads its body and headers itself, in its own order.
#include "main/command_table.h"

#include "ai/ai_mask_job.h"
#include "extras/extras_install.h"
#include "extras/extras_status.h"
#include "main/data_folder.h"
#include "main/export_file.h"
#include "main/pdf_commands.h"
#include "main/store_commands.h"
#include "main/template_store.h"
#include "media/media_commands.h"
#include "transfer/export_data.h"
#include "transfer/workspace_backup.h"
#include "transfer/workspace_import.h"
#include "vault/activity_log.h"
#include "vault/protection_setup.h"
#include "vault/sign_in.h"
#include "vault/vault_people.h"
#include "vault/vault_status.h"

namespace lw {
namespace {

// Short names for the table below. The type in a row decides which getter its handler uses: kText
// goes with text, kSecret with secret_text, kOptionalText with optional_text, kOptionalBool with
// optional_bool, kBool with boolean, kWholeNumber with whole_number, kJsonValue with json_value
// and kByteList with bytes. Change both together.
constexpr ArgType kText = ArgType::Text;
constexpr ArgType kSecret = ArgType::SecretText;
constexpr ArgType kOptionalText = ArgType::OptionalText;
constexpr ArgType kOptionalBool = ArgType::OptionalBool;
constexpr ArgType kBool = ArgType::Bool;
constexpr ArgType kWholeNumber = ArgType::WholeNumber;
constexpr ArgType kJsonValue = ArgType::JsonValue;
constexpr ArgType kByteList = ArgType::ByteList;
// The form decides where a handler finds its input. Rows with kJsonArgs use the checked Args and
// ignore the call; rows with kRawBody list no arguments and hand the whole call on, since body and
// headers are both in it.
constexpr ArgForm kJsonArgs = ArgForm::JsonObject;
constexpr ArgForm kRawBody = ArgForm::RawBody;
constexpr ArgForm kJsonOrRawBody = ArgForm::JsonObjectOrRawBody;
// How a command runs is stated in its row alone; the handlers are written the same way for both
// values.
constexpr Runs kInline = Runs::Inline;
constexpr Runs kTask = Runs::Task;

// A row is filled by position: command name, form of the input, way of running, arguments,
// handler. The argument names are the keys in the page's JSON, and the handler repeats them as
// plain strings, so the compiler does not notice a name changed in only one of the two places.
std::vector<CommandSpec> build_table() {
  // The list initialiser copies each row into the vector, so whatever a handler captures must be
  // copyable. The lambdas here capture nothing: context, arguments and call reach them anew with
  // each call.
  std::vector<CommandSpec> table = {
      // The plain workspace store.
      {"load_data", kJsonArgs, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall&) { return load_data(c.platform); }},
      // The page sends the workspace text as a raw body with the day in `x-day`; the JSON
      // arguments {json, day} are read as well.
      {"save_data", kJsonOrRawBody, kInline, {{"json", kText}, {"day", kText}},
       [](CommandContext& c, const Args& a, const CommandCall& call) {
         // Asked first because a raw call carries the workspace text in its body and the day in a
         // header, not in the arguments json and day that the next line reads.
         if (call.body_kind == CommandCall::Body::Raw) return save_data_body(c.platform, call);
         return save_data(c.platform, a.text("json"), a.text("day"));
       }},
      {"data_path", kJsonArgs, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall&) { return data_path(c.platform); }},
      {"open_mail", kJsonArgs, kInline, {{"url", kText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return open_mail(c.platform, a.text("url"));
       }},
      {"show_data_folder", kJsonArgs, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall&) {
         return show_data_folder(c.platform);
       }},
      {"add_pdf", kRawBody, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall& call) {
         return add_pdf(c.platform, call);
       }},

      // Saved PDFs.
      {"save_pdf", kJsonArgs, kInline, {{"filename", kText}, {"bytes", kByteList}, {"folder", kOptionalText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         // Here the file's bytes arrive as a list inside the JSON arguments, while add_pdf takes
         // them as a raw body. A missing folder is passed on as missing, so the choice of a
         // default is not made in this table.
         return save_pdf(c.platform, a.text("filename"), a.bytes("bytes"),
                         a.optional_text("folder"));
       }},
      {"show_pdf", kJsonArgs, kInline, {{"filename", kText}, {"folder", kOptionalText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return show_pdf(c.platform, a.text("filename"), a.optional_text("folder"));
       }},

      // The template store.
      {"list_templates", kJsonArgs, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall&) {
         return list_templates(c.platform);
       }},
      {"read_template", kJsonArgs, kInline, {{"id", kText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return read_template(c.platform, a.text("id"));
       }},
      {"save_template", kRawBody, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall& call) {
         return save_template(c.platform, call);
       }},
      {"delete_template", kJsonArgs, kInline, {{"id", kText}, {"day", kText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         // Both arguments are texts, so swapping id and day would still compile.
         return delete_template(c.platform, a.text("id"), a.text("day"));
       }},
      {"export_file", kRawBody, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall& call) {
         return export_file(c.platform, call);
       }},

      // Protection, people and the activity log.
      {"vault_status", kJsonArgs, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall&) {
         return vault_status_command(c.platform);
       }},
      {"vault_people", kJsonArgs, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall&) {
         return vault_people_command(c.platform);
       }},
      {"vault_set_lock", kJsonArgs, kInline, {{"minutes", kWholeNumber}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return vault_set_lock_command(c.platform, a.whole_number("minutes"));
       }},
      {"log_event", kJsonArgs, kInline, {{"action", kText}, {"target", kText}, {"detail", kJsonValue}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         // The detail is handed on as a JSON value of whatever shape the page sent; the row does
         // not describe its fields.
         return log_event_command(c.platform, a.text("action"), a.text("target"),
                                  a.json_value("detail"));
       }},
      {"vault_lock", kJsonArgs, kInline, {{"reason", kOptionalText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return vault_lock_command(c.platform, a.optional_text("reason"));
       }},
      {"vault_log", kJsonArgs, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall&) {
         return vault_log_command(c.platform);
       }},
      {"vault_unlock", kJsonArgs, kTask, {{"person", kText}, {"password", kSecret}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         // The password is declared kSecret and fetched with secret_text, as in each row here that
         // takes one; a new argument holding a password should follow the same pair.
         return vault_unlock_command(c.platform, a.text("person"), a.secret_text("password"));
       }},
      {"vault_setup", kJsonArgs, kTask, {{"name", kText}, {"password", kSecret}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return vault_setup_command(c.platform, a.text("name"), a.secret_text("password"));
       }},
      {"vault_change_password", kJsonArgs, kTask, {{"current", kSecret}, {"password", kSecret}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         // Both are secrets of the same type, so the compiler would not notice a swap: current
         // goes first, password second.
         return vault_change_password_command(c.platform, a.secret_text("current"),
                                              a.secret_text("password"));
       }},
      {"vault_new_recovery", kJsonArgs, kTask, {},
       [](CommandContext& c, const Args&, const CommandCall&) {
         return vault_new_recovery_command(c.platform);
       }},
      {"vault_add_person", kJsonArgs, kTask,
       {{"name", kText}, {"role", kText}, {"issuers", kJsonValue}, {"rights", kJsonValue},
        {"password", kSecret}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         // The arguments issuers and rights have the same type and stand side by side, here and in
         // vault_update_person, so their order needs care when a row is edited.
         return vault_add_person_command(c.platform, a.text("name"), a.text("role"),
                                         a.json_value("issuers"), a.json_value("rights"),
                                         a.secret_text("password"));
       }},
      {"vault_update_person", kJsonArgs, kTask,
       {{"id", kText}, {"name", kText}, {"role", kText}, {"issuers", kJsonValue},
        {"rights", kJsonValue}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         // There is no password among these arguments; vault_reset_password takes the id and a
         // password as a call of its own.
         return vault_update_person_command(c.platform, a.text("id"), a.text("name"),
                                            a.text("role"), a.json_value("issuers"),
                                            a.json_value("rights"));
       }},
      {"vault_reset_password", kJsonArgs, kTask,
       {{"id", kText}, {"password", kSecret}, {"mustChange", kOptionalBool}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         // When the page leaves mustChange out, that absence is passed on rather than turned into
         // false here.
         return vault_reset_password_command(c.platform, a.text("id"), a.secret_text("password"),
                                             a.optional_bool("mustChange"));
       }},
      {"vault_remove_person", kJsonArgs, kTask, {{"id", kText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return vault_remove_person_command(c.platform, a.text("id"));
       }},

      // Export, import and backups.
      {"export_data", kJsonArgs, kTask,
       {{"kind", kText}, {"pdfs", kBool}, {"backups", kBool}, {"stamp", kText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         // The two flags are neighbours of the same type: pdfs first, then backups. They are
         // kBool, not kOptionalBool, so there is no absent case to hand on.
         return export_data_command(c.platform, a.text("kind"), a.boolean("pdfs"),
                                    a.boolean("backups"), a.text("stamp"));
       }},
      {"import_workspace", kRawBody, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall& call) {
         // The whole call is passed because the zip may be in either of two places: in body, or in
         // the open file body_file with body left empty. Passing on the body alone would lose the
         // second case.
         return import_workspace_command(c.platform, call);
       }},
      {"backup_now", kJsonArgs, kInline, {{"stamp", kText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return backup_now_command(c.platform, a.text("stamp"));
       }},

      // The media library.
      {"media_list", kJsonArgs, kTask, {},
       [](CommandContext& c, const Args&, const CommandCall&) {
         // The data folder is looked up at each call, not when the table is built, so the table
         // holds no path that could go out of date. The media commands get the folder as an
         // argument for this reason.
         return media_list(resolve_data_folder(c.platform));
       }},
      {"media_read", kJsonArgs, kTask, {{"id", kText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return media_read(resolve_data_folder(c.platform), a.text("id"));
       }},
      {"media_thumb", kJsonArgs, kTask, {{"id", kText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return media_thumb(resolve_data_folder(c.platform), a.text("id"));
       }},
      {"media_update", kJsonArgs, kTask, {{"id", kText}, {"patch", kJsonValue}, {"day", kText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         // The media commands that change something get the platform as well as the folder;
         // media_list, media_read and media_thumb get the folder only.
         return media_update(c.platform, resolve_data_folder(c.platform), a.text("id"),
                             a.json_value("patch"), a.text("day"));
       }},
      {"media_delete", kJsonArgs, kTask, {{"id", kText}, {"day", kText}},
       [](CommandContext& c, const Args& a, const CommandCall&) {
         return media_delete(c.platform, resolve_data_folder(c.platform), a.text("id"),
                             a.text("day"));
       }},
      {"media_add", kRawBody, kTask, {},
       [](CommandContext& c, const Args&, const CommandCall& call) {
         return media_add(c.platform, resolve_data_folder(c.platform), call);
       }},
      {"media_thumb_put", kRawBody, kTask, {},
       [](CommandContext& c, const Args&, const CommandCall& call) {
         return media_thumb_put(c.platform, resolve_data_folder(c.platform), call);
       }},

      // Extras and the AI.
      {"extras_status", kJsonArgs, kInline, {},
       [](CommandContext& c, const Args&, const CommandCall&) { return extras_status(c.platform); }},
      {"extras_install", kRawBody, kTask, {},
       [](CommandContext& c, const Args&, const CommandCall& call) {
         // Like the other raw commands, this one gets no checked arguments, so whatever it needs
         // from the headers it has to read and check itself.
         return extras_install(c.platform, call);
       }},
      {"ai_mask", kRawBody, kTask, {},
       [](CommandContext& c, const Args&, const CommandCall& call) { return ai_mask(c.platform, call); }},
  };
  return table;
}

}  // namespace

// Gives a handler that fails every call with the same sentence. The sentence is the error side of
// CommandResult and reaches the user as it stands, so it should be a finished English one.
CommandHandler not_built(std::string sentence) {
  // The text is moved into the lambda, which therefore owns it and can outlive this call; a
  // captured reference would dangle as soon as not_built returned.
  return [sentence = std::move(sentence)](CommandContext&, const Args&,
                                          const CommandCall&) -> CommandResult {
    // Copies the sentence instead of moving it out, because the same handler may be called again
    // and must still have it.
    return std::unexpected(sentence);
  };
}

// The span only points into the table, so callers may keep it but cannot change a row through it.
std::span<const CommandSpec> command_table() {
  // Built at the first call and kept until the program ends; the language makes this safe when
  // several threads come first at once. Were it not static, the returned span would point into a
  // destroyed vector.
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

}  // namespace lw
