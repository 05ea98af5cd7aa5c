// The extras folder, the manifest rules and extras_status.
#include "extras/extras_status.h"

#include "extras/extras_manifest.h"
#include "main/dispatcher.h"

#include "data_folder_fixture.h"

namespace lw {
namespace {
namespace fs = std::filesystem;

// Figures are total then free memory, in megabytes, as the totalMb and freeMb checks below show. A
// test can overwrite them between two calls to see the answer change.
struct MemoryPlatform : testing::FakePlatform {
  MemoryInfo figures{16384, 8192};
  MemoryInfo memory() override { return figures; }
};

// The executable is placed in a real folder below the scratch root, so the extras folder beside
// the app can be made and removed freely. The base SetUp has to run first, because the paths here
// are built on its root.
class ExtrasStatus : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    app = root / "app";
    fs::create_directories(app);
    platform.exe = app / "ledgerwick";
    platform.vars["HOME"] = (root / "home").string();
  }

  // Writes a manifest whose background is `background` into `folder`.
  void manifest(const fs::path& folder, const Json& background) {
    // The format value is what makes the file count as a manifest. With any other value
    // read_extras_state reports an error instead of an installed state.
    put(folder / "extras.json",
        Json{{"format", "ledgerwick-extras"}, {"name", "Test"}, {"background", background}}.dump());
  }

  // Sends the command through the dispatcher rather than calling the function behind it, so the
  // command's name and its route are tested as well.
  Json status() {
    TaskPool tasks(1);
    CommandContext ctx{platform, tasks};
    std::optional<CommandResult> answer;
    EXPECT_TRUE(dispatch_command(ctx, CommandCall{"extras_status", CommandCall::Body::Json, "{}", {}},
                                 [&](CommandResult r) { answer = std::move(r); }));
    // The callback must have run by the time dispatch_command returns. If it had not, the outer
    // value() would throw and the test would fail here; the inner value() does the same for an
    // error reply.
    return answer.value().value().json;
  }

  fs::path app;
  MemoryPlatform platform;
};

const Json kAiSpec = {{"model", "m.onnx"}, {"native", {{"linux-x64", "lib/libonnxruntime.so.1"}}}};

TEST_F(ExtrasStatus, StateOfAFolder) {
  const fs::path folder = root / "x";
  // A folder that does not exist is simply not installed and carries no error.
  EXPECT_EQ(read_extras_state(folder), Json({{"dir", folder.string()}, {"installed", false}}));

  struct Case {
    std::string text;
    Json expected;  // without `dir`
  };
  // Text that does not parse gives no error, while well-formed JSON with the wrong format or shape
  // gives one. Unknown keys such as `extra` are handed back in the manifest unchanged.
  const Case cases[] = {
      {"{not json", {{"installed", false}}},
      {R"({"format":"ledgerwick-vault"})",
       {{"error", "extras.json is not from Ledgerwick."}, {"installed", false}}},
      {R"(["ledgerwick-extras"])",
       {{"error", "extras.json is not from Ledgerwick."}, {"installed", false}}},
      {R"({"format":"ledgerwick-extras","extra":[1]})",
       {{"installed", true}, {"manifest", {{"format", "ledgerwick-extras"}, {"extra", {1}}}}}},
  };
  for (const Case& c : cases) {
    put(folder / "extras.json", c.text);
    Json expected = c.expected;
    // The folder lies under the scratch root, so this member can't be part of the table.
    expected["dir"] = folder.string();
    EXPECT_EQ(read_extras_state(folder), expected) << c.text;
  }
  // A folder where the manifest should be, and a manifest too large to be one.
  fs::remove(folder / "extras.json");
  fs::create_directories(folder / "extras.json");
  EXPECT_EQ(read_extras_state(folder)["installed"], false);
  fs::remove(folder / "extras.json");
  // The padding alone is kMaxManifestBytes long, so the text around it takes the file over the
  // limit. The JSON is otherwise valid and has the right format, which leaves the size as the
  // reason for refusing it.
  put(folder / "extras.json", R"({"format":"ledgerwick-extras","pad":")" +
                                  std::string(kMaxManifestBytes, ' ') + "\"}");
  EXPECT_EQ(read_extras_state(folder)["installed"], false);
}

TEST_F(ExtrasStatus, BackgroundNumbers) {
  // Zero, negative numbers, fractions and other kinds of value all fall back to 6500. Any positive
  // integer is kept, even 1, so there is no lower bound beyond that.
  const std::pair<Json, std::uint64_t> memory[] = {
      {0, 6500}, {-5, 6500}, {7.5, 6500}, {"8000", 6500}, {nullptr, 6500}, {12000, 12000}, {1, 1}};
  for (const auto& [value, need] : memory) {
    EXPECT_EQ(background_memory_mb(Json{{"memoryMb", value}}), need) << value;
  }
  EXPECT_EQ(background_memory_mb(Json::object()), 6500u);
  EXPECT_EQ(background_memory_mb(nullptr), 6500u);

  // Unlike the memory figure, a size of 0 is kept. 512.0 falls back to 1024 because it is stored
  // as a floating point number, although its value is whole.
  const std::pair<Json, std::uint64_t> sizes[] = {
      {320, 320}, {0, 0}, {-1, 1024}, {512.0, 1024}, {"320", 1024}, {nullptr, 1024}};
  for (const auto& [value, n] : sizes) EXPECT_EQ(background_size(Json{{"size", value}}), n) << value;
  EXPECT_EQ(background_size(Json::array()), 1024u);

  using Triple = std::array<float, 3>;
  // In a list of three, a bad element alone takes its default: "x" becomes 0.456 and its
  // neighbours stay 0.5. A list of any other length, or a value that is no list, gives the whole
  // default.
  const std::pair<Json, Triple> triples[] = {
      {Json::parse(R"([0.5, "x", 0.5])"), Triple{0.5f, 0.456f, 0.5f}},
      {Json::parse("[1, 2]"), kDefaultMean},
      {Json::parse("[1, 2, 3, 4]"), kDefaultMean},
      {Json::parse("[1, 2, 3]"), Triple{1, 2, 3}},
      {Json::parse("{}"), kDefaultMean},
      {nullptr, kDefaultMean},
  };
  for (const auto& [value, expected] : triples) {
    EXPECT_EQ(read_float_triple(value, kDefaultMean), expected) << value;
  }
}

TEST_F(ExtrasStatus, AiNeedsAModelAndARuntimeForThisSystem) {
  // Each refused row spoils one condition: the runtime is for another system, empty, of the wrong
  // kind or not in an object, or the model is empty or absent.
  const std::pair<Json, bool> cases[] = {
      {kAiSpec, true},
      {{{"model", "m.onnx"}, {"native", {{"macos-x64", "lib.dylib"}}}}, false},
      {{{"model", "m.onnx"}, {"native", {{"linux-x64", ""}}}}, false},
      {{{"model", "m.onnx"}, {"native", {{"linux-x64", 5}}}}, false},
      {{{"model", "m.onnx"}, {"native", "linux-x64"}}, false},
      {{{"model", ""}, {"native", {{"linux-x64", "lib.so"}}}}, false},
      {{{"native", {{"linux-x64", "lib.so"}}}}, false},
      {nullptr, false},
  };
  for (const auto& [background, ai] : cases) EXPECT_EQ(ai_available(background), ai) << background;
}

TEST_F(ExtrasStatus, MemoryFiguresOnlyWithTheAi) {
  const fs::path extras = root / "app" / "extras";  // the app folder is the default folder
  Json background = kAiSpec;
  background["memoryMb"] = 12000;
  manifest(extras, background);
  Json answer = status();
  EXPECT_EQ(answer["dir"], extras.string());
  EXPECT_EQ(answer["ai"], true);
  // Enough is judged by the total and not by the free memory: 12000 is above the 8192 free but
  // below the 16384 in all.
  EXPECT_EQ(answer["aiMemory"],
            Json({{"enough", true}, {"freeMb", 8192}, {"needMb", 12000}, {"totalMb", 16384}}));

  // Now the total of 8192 is below the 12000 needed.
  platform.figures = {8192, 5000};
  EXPECT_EQ(status()["aiMemory"]["enough"], false);
  // An unknown total must not be taken for too little memory, so enough stays true.
  platform.figures = {0, 0};  // nothing could be read
  EXPECT_EQ(status()["aiMemory"],
            Json({{"enough", true}, {"freeMb", 0}, {"needMb", 12000}, {"totalMb", 0}}));

  // The extras remain installed without a runtime for this system, but the memory figures are left
  // out altogether.
  background["native"] = {{"macos-x64", "lib.dylib"}};
  manifest(extras, background);
  answer = status();
  EXPECT_EQ(answer["ai"], false);
  EXPECT_FALSE(answer.contains("aiMemory"));
  EXPECT_EQ(answer["installed"], true);

  fs::remove_all(extras);
  EXPECT_EQ(status(), Json({{"ai", false}, {"dir", extras.string()}, {"installed", false}}));
}

TEST_F(ExtrasStatus, TheFolderBesideTheAppComesFirstEvenWhenDamaged) {
  // The default data folder is worked out once per process: while the app folder is
  // unknown it falls back to the home folder, and stays there once the app folder shows.
  platform.exe = "/proc/ledgerwick";
  const fs::path installed = default_data_folder(platform) / "extras";
  EXPECT_EQ(installed, root / "home" / "Documents" / "Ledgerwick" / "extras");
  // From here the app folder and the default data folder are two different places, which the rest
  // of the test needs to tell them apart.
  platform.exe = app / "ledgerwick";

  EXPECT_EQ(extras_folder(platform), installed);  // nothing anywhere yet
  manifest(installed, kAiSpec);
  EXPECT_EQ(extras_folder(platform), installed);
  EXPECT_EQ(status()["installed"], true);

  fs::create_directories(app / "extras" / "extras.json");  // a folder is not the manifest
  EXPECT_EQ(extras_folder(platform), installed);
  // The folder named extras.json has to go before a file of that name can be written.
  fs::remove(app / "extras" / "extras.json");

  // A damaged manifest beside the app still wins over the good one in the data folder. The status
  // therefore says not installed, and the good copy is not used in its place.
  put(app / "extras" / "extras.json", "{damaged");
  EXPECT_EQ(extras_folder(platform), app / "extras");
  EXPECT_EQ(status(), Json({{"ai", false}, {"dir", (app / "extras").string()}, {"installed", false}}));
}

}  // namespace
}  // namespace lw
