// Folders for the media tests: a plain data folder, or a protected one whose vault has an
// admin, an editor, an editor without manageMedia and a viewer, each able to sign in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/media_store.h"
#include "vault/sign_in.h"
#include "vault/signed_in_session.h"
#include "vault_test_platform.h"
#include "vault_test_vault.h"

namespace lw::media_testing {

using vault_testing::ScratchFolder;
using vault_testing::TestVault;
using vault_testing::VaultTestPlatform;

inline constexpr const char* kAdmin = "p-00000000000a";
inline constexpr const char* kEditor = "p-00000000000b";
inline constexpr const char* kViewer = "p-00000000000c";
inline constexpr const char* kNoMediaEditor = "p-00000000000d";

// Bytes that sniff as PNG, different for each tag.
inline std::string png(const std::string& tag) { return std::string("\x89PNG\r\n\x1A\n", 8) + tag; }

class MediaFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)lock_session().take(); }
  void TearDown() override { (void)lock_session().take(); }

  // Makes the folder protected: the test vault plus an editor without manageMedia.
  void protect() {
    vault_ = std::make_unique<TestVault>(platform_);
    vault_->add(kNoMediaEditor, "Nia NoMedia", "editor", Json::array(), "nomedia-password",
                Json{{"manageMedia", false}});
    vault_->write(folder_.path);
  }

  // A session of one of the four people, not put in the slot.
  SignedInSession session_of(const std::string& person) {
    static const std::map<std::string, std::string> passwords = {
        {kAdmin, "admin-password"},
        {kEditor, "editor-password"},
        {kViewer, "viewer-password"},
        {kNoMediaEditor, "nomedia-password"}};
    auto session = sign_in(platform_, folder_.path, person, passwords.at(person));
    EXPECT_TRUE(session.has_value()) << (session ? "" : session.error());
    return std::move(*session);
  }

  // Puts that person's session in the slot, as a sign-in does.
  void sign_in_as(const std::string& person) { lock_session().install(session_of(person)); }

  void sign_out() { (void)lock_session().take(); }

  MediaContext plain() const { return MediaContext{folder_.path, nullptr}; }

  std::filesystem::path at(const std::filesystem::path& relative) const {
    return folder_.path / relative;
  }

  VaultTestPlatform platform_;
  ScratchFolder folder_;
  std::unique_ptr<TestVault> vault_;
};

}  // namespace lw::media_testing
