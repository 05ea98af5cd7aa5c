// The commands that keep the workspace document of a plain data folder and show the data
// folder: load_data, save_data, data_path, open_mail, show_data_folder and add_pdf.
#pragma once

#include <string_view>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

// The text of "invoices.json", or the empty text when there is none. Fails with "Could not
// read <path>: <reason>" (also for bytes that are not UTF-8), or with "locked: sign in
// first." while a session of a protected folder exists (the session is dropped).
CommandResult load_data(Platform& platform);

// Stores `json` byte for byte as "invoices.json" (through "invoices.json.tmp"), after
// copying the file's first state of `day` into "backups", holding the folder lock; answers
// null. Fails with "Could not create|write <path>: <reason>", leaving the old file whole,
// with the folder lock's sentences, or with "locked: sign in first." while a session of a
// protected folder exists (the session is dropped).
CommandResult save_data(Platform& platform, std::string_view json, std::string_view day);

// save_data of a raw-body call: the body is the workspace text, the header `x-day` the day
// (absent: the empty day, which keeps no copy). Fails with "The data to save is not valid."
// when the body is not UTF-8, before anything is touched; otherwise as save_data.
CommandResult save_data_body(Platform& platform, const CommandCall& call);

// The path of "invoices.json" in the data folder, as text; checks and creates nothing.
CommandResult data_path(Platform& platform);

// Hands a "mailto:" link to the mail app; answers null. Fails with "Only mailto: links can
// be opened." or "Could not open the mail app: <reason>".
CommandResult open_mail(Platform& platform, std::string_view url);

// Creates the data folder if needed and opens it in the file manager; answers null. Fails
// with "Could not create <path>: <reason>" or the opener's reason.
CommandResult show_data_folder(Platform& platform);

// Adds the raw body as a PDF named by header x-file-name in the folder x-folder chooses;
// answers true, or false when the name is taken (nothing is ever replaced). Fails with
// "Only PDFs are added to the <folder> folder.", "Expected file contents." or "Could not
// create|write <path>: <reason>".
CommandResult add_pdf(Platform& platform, const CommandCall& call);

}  // namespace lw
