// A library of 5,000 images, plain and protected: the time of one media_list (the first,
// read cold, and the median of 20) and of 5,000 media_thumb calls, one per card of the media
// page. Targets: a list within 50 ms and the 5,000 thumbnails within 5 s. For comparison,
// the thumbnail time when every call parses the index afresh (measured on 100 calls).
// Usage: media_bench [folder on the disk to measure]   (default: the working folder)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "main/command.h"
#include "main/posix_platform.h"
#include "media/media_commands.h"
#include "media/media_id.h"
#include "media/media_index_cache.h"
#include "media/media_store.h"
#include "vault/password_key.h"
#include "vault/protection_setup.h"
#include "vault/signed_in_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lw::Json;

constexpr int kImages = 5000;
constexpr int kListRounds = 20;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string png(int n) { return std::string("\x89PNG\r\n\x1A\n", 8) + "image " + std::to_string(n); }

// A record as media_add writes it, with a name and tags of a usual length.
Json record_for(int n) {
  const std::string bytes = png(n);
  return Json{{"added", 1'700'000'000 + n},
              {"by", {{"id", "p-0123456789ab"}, {"name", "Ann Example"}}},
              {"ext", "png"},
              {"h", 600},
              {"id", lw::make_media_id(bytes, std::nullopt)},
              {"name", "Product photo number " + std::to_string(n)},
              {"size", 48213 + n},
              {"tags", {"product", "catalogue", "2024"}},
              {"type", "image/png"},
              {"w", 800}};
}

// The library's index and one thumbnail per image, stored through the store and the
// thumbnail command as the page would.
bool fill_library(lw::Platform& platform, const fs::path& folder,
                  const lw::SignedInSession* session) {
  std::vector<Json> records;
  for (int n = 0; n < kImages; ++n) records.push_back(record_for(n));
  const lw::MediaContext context{folder, session};
  if (auto saved = lw::save_media_index(platform, context, std::nullopt, records, ""); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
    return false;
  }
  const std::string thumbnail = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(6000, 't');
  for (const Json& record : records) {
    lw::CommandCall call;
    call.body_kind = lw::CommandCall::Body::Raw;
    call.body = thumbnail;
    call.headers["x-id"] = record["id"];
    if (auto put = lw::media_thumb_put(platform, folder, call); !put) {
      std::fprintf(stderr, "%s\n", put.error().c_str());
      return false;
    }
  }
  return true;
}

bool measure(const char* label, const fs::path& folder) {
  lw::drop_media_index_cache();
  std::vector<double> lists;
  std::size_t listed = 0;
  for (int round = 0; round < kListRounds; ++round) {
    const auto start = Clock::now();
    auto list = lw::media_list(folder);
    lists.push_back(ms_since(start));
    if (!list) {
      std::fprintf(stderr, "%s\n", list.error().c_str());
      return false;
    }
    listed = list->json["images"].size();
  }
  const double first = lists.front();
  std::sort(lists.begin(), lists.end());

  const auto start = Clock::now();
  std::size_t thumbnails = 0;
  for (int n = 0; n < kImages; ++n) {
    auto thumb = lw::media_thumb(folder, record_for(n)["id"].get<std::string>());
    if (thumb && !thumb->bytes.empty()) ++thumbnails;
  }
  const double thumbs_ms = ms_since(start);

  constexpr int kFreshCalls = 100;
  const auto fresh_start = Clock::now();
  for (int n = 0; n < kFreshCalls; ++n) {
    lw::drop_media_index_cache();
    (void)lw::media_thumb(folder, record_for(n)["id"].get<std::string>());
  }
  const double fresh_ms = ms_since(fresh_start) / kFreshCalls * kImages;
  std::printf("%-9s media_list of %zu: first %.1f ms, median %.1f ms (target 50 ms)\n", label,
              listed, first, lists[lists.size() / 2]);
  std::printf("%-9s %d media_thumb calls: %.0f ms, %zu thumbnails (target 5000 ms)\n", label,
              kImages, thumbs_ms, thumbnails);
  std::printf("%-9s the same, each call parsing the index afresh: about %.0f ms\n", label,
              fresh_ms);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = lw::bench::disk_of(argc, argv);
  const auto scratch_folder = lw::bench::make_scratch_folder(base, "lw-media-bench");
  if (!scratch_folder) return 1;
  const fs::path scratch = *scratch_folder;
  lw::PosixPlatform platform;
  bool ok = true;

  const fs::path plain = scratch / "plain";
  fs::create_directories(plain);
  ok = ok && fill_library(platform, plain, nullptr) && measure("plain", plain);

  const fs::path protected_folder = scratch / "protected";
  fs::create_directories(protected_folder);
  lw::SetupOptions options;
  options.kdf = lw::KdfParams{8, 1, 1};  // the password's cost is not what is measured
  auto switched =
      lw::switch_protection_on(platform, protected_folder, "Ann Example", "bench password", options);
  if (!switched) {
    std::fprintf(stderr, "%s\n", switched.error().c_str());
    ok = false;
  } else {
    lw::lock_session().install(std::move(switched->session));
    const lw::SignedInSession* session = nullptr;
    {
      lw::SessionLock lock = lw::lock_session();
      session = lock.session();
    }
    // The slot keeps the session where it is; the fill runs before any command takes the lock.
    ok = ok && fill_library(platform, protected_folder, session) &&
         measure("protected", protected_folder);
    (void)lw::lock_session().take();
  }

  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return ok ? 0 : 1;
}
