/*
 * Holds the whole command table to a written list. A row is turned into one line with its name,
 * body form, place of running and arguments, and the lines are compared in order, so that a change
 * to one of these shows up as a readable difference. The same loop checks what the text cannot
 * show: that the handler is set and that a raw command declares no arguments.
 */
#include "main/command_table.h"

#include <gtest/gtest.h>

#include <set>

namespace lw {
namespace {

// The switch has no default, so a compiler can warn when a new ArgType is not handled here. A
// question mark after a name marks an optional type.
std::string type_name(ArgType type) {
  switch (type) {
    case ArgType::Text: return "text";
    case ArgType::SecretText: return "secret";
    case ArgType::OptionalText: return "text?";
    case ArgType::OptionalBool: return "bool?";
    case ArgType::Bool: return "bool";
    case ArgType::WholeNumber: return "whole";
    case ArgType::JsonValue: return "json";
    case ArgType::ByteList: return "bytes";
  }
  return "?";
}

// "name form runs key:type ..." for one row.
std::string describe(const CommandSpec& entry) {
  // A row comes out as, for example, "vault_unlock json task person:text password:secret".
  std::string text(entry.name);
  text += entry.form == ArgForm::RawBody ? " raw" : " json";
  text += entry.runs == Runs::Task ? " task" : " inline";
  // The declared order is kept, because read_args goes through the keys in that order and reports
  // the first failure.
  for (const ArgSpec& arg : entry.args) {
    text += " " + std::string(arg.key) + ":" + type_name(arg.type);
  }
  return text;
}

TEST(CommandTable, HasTheFortyCommandsWithTheirFormsPlacesAndArguments) {
  // The order of the rows counts too. A new command needs its line at the same place as in the
  // table, and the count at the end must be raised.
  const std::vector<std::string> expected = {
      "load_data json inline",
      "save_data json inline json:text day:text",
      "data_path json inline",
      "open_mail json inline url:text",
      "show_data_folder json inline",
      "add_pdf raw inline",
      "save_pdf json inline filename:text bytes:bytes folder:text?",
      "show_pdf json inline filename:text folder:text?",
      "list_templates json inline",
      "read_template json inline id:text",
      "save_template raw inline",
      "delete_template json inline id:text day:text",
      "export_file raw inline",
      "vault_status json inline",
      "vault_people json inline",
      "vault_set_lock json inline minutes:whole",
      "log_event json inline action:text target:text detail:json",
      "vault_lock json inline reason:text?",
      "vault_log json inline",
      "vault_unlock json task person:text password:secret",
      "vault_setup json task name:text password:secret",
      "vault_change_password json task current:secret password:secret",
      "vault_new_recovery json task",
      "vault_add_person json task name:text role:text issuers:json rights:json password:secret",
      "vault_update_person json task id:text name:text role:text issuers:json rights:json",
      "vault_reset_password json task id:text password:secret mustChange:bool?",
      "vault_remove_person json task id:text",
      "export_data json task kind:text pdfs:bool backups:bool stamp:text",
      "import_workspace raw inline",
      "backup_now json inline stamp:text",
      "media_list json task",
      "media_read json task id:text",
      "media_thumb json task id:text",
      "media_update json task id:text patch:json day:text",
      "media_delete json task id:text day:text",
      "media_add raw task",
      "media_thumb_put raw task",
      "extras_status json inline",
      "extras_install raw task",
      "ai_mask raw task",
  };
  std::vector<std::string> actual;
  std::set<std::string_view> names;
  for (const CommandSpec& entry : command_table()) {
    actual.push_back(describe(entry));
    names.insert(entry.name);
    EXPECT_TRUE(static_cast<bool>(entry.handler)) << entry.name;
    if (entry.form == ArgForm::RawBody) {
      // A raw body has no keys to read, and read_args would refuse it at the first declared
      // argument.
      EXPECT_TRUE(entry.args.empty()) << entry.name;
    }
  }
  EXPECT_EQ(actual, expected);
  // The set drops repeated names, so a size of 40 shows that no two commands share one.
  EXPECT_EQ(names.size(), 40u);
}

}  // namespace
}  // namespace lw
