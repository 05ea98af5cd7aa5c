/*
 * Computes a mask for one picture with an ONNX model, in a process of its own. A request holds a
 * length, a JSON part and the raw pixels; ai_mask_reply checks these against each other before
 * run_model loads the runtime and the model named in the JSON. The pixels become normalised colour
 * planes, the model runs once, and its output goes back as width, height and one byte per value.
 * Both ai_mask_worker forms wrap this same path, one over streams and one over the process's own
 * descriptors, and report the outcome as an exit code.
 */
#include "main/ai_mask_worker.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <iostream>
#include <system_error>

#include "ai/onnx_runtime.h"
#include "extras/extras_manifest.h"
#include "main/file_errors.h"
#include "main/json_reader.h"
#include "main/posix_platform.h"

namespace lw {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kOutside = "extras.json names a file outside the extras folder.";
constexpr std::string_view kUnexpected = "The AI model gave an unexpected result.";

// Builds the value from the highest byte down, so the host's byte order does not matter: 05 01 00
// 00 gives 261. The caller must make sure that four bytes are there.
std::uint32_t read_le32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

// Appends the lowest byte first: 320, which is 0x140, goes out as 40 01 00 00.
void put_le32(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::unexpected<std::string> failure(std::string_view sentence) {
  return std::unexpected(std::string(sentence));
}

// The member `key` of an object; null for anything else.
const Json& member(const Json& value, const char* key) {
  // Static, so that the reference stays valid after the return. Any other result points into
  // `value`, which must outlive it.
  static const Json kNull;
  if (!value.is_object()) return kNull;
  const auto found = value.find(key);
  return found == value.end() ? kNull : *found;
}

// Releases a runtime object when the scope ends.
template <typename T>
struct Owned {
  // Null means there is nothing to release. Some owners start that way and are filled in through
  // the address of this field.
  T* object = nullptr;
  std::function<void(T*)> release;
  ~Owned() {
    if (object != nullptr) release(object);
  }
};

// True when the session has an input (or output) named `name`.
bool has_named_record(const ort::Runtime& runtime, const ort::Session* session,
                      ort::Records kind, std::string_view name) {
  // A count or a name that cannot be read is treated as no match, which sends choose_record to its
  // fallback.
  const auto count = runtime.record_count(session, kind);
  if (!count) return false;
  for (std::size_t i = 0; i < *count; ++i) {
    const auto found = runtime.record_name(session, kind, i);
    if (found && *found == name) return true;
  }
  return false;
}

// The name of input (or output) `index`, copied.
std::expected<std::string, std::string> model_io_name(const ort::Runtime& runtime,
                                                      const ort::Session* session,
                                                      ort::Records kind, std::size_t index) {
  return runtime.record_name(session, kind, index);
}

// The background's `input` or `output` when the session has a record of that name; else the first
// input or the last output. Fails with `none` when there is no record at all.
std::expected<std::string, std::string> choose_record(const ort::Runtime& runtime,
                                                      const ort::Session* session,
                                                      ort::Records kind, const Json& background,
                                                      const char* key, std::string_view none) {
  // A name the model does not have is passed over without an error.
  if (const Json& named = member(background, key);
      named.is_string() && has_named_record(runtime, session, kind, named.get<std::string>())) {
    return named.get<std::string>();
  }
  const auto count = runtime.record_count(session, kind);
  if (!count) return std::unexpected(std::move(count.error()));
  if (*count == 0) return failure(none);
  // With three outputs this picks index 2.
  return model_io_name(runtime, session, kind, kind == ort::Records::Inputs ? 0 : *count - 1);
}

// The reply of an output tensor: W and H from its last two dimensions, then one byte for
// each of the first W × H values.
std::expected<std::string, std::string> build_reply(const ort::FloatTensor& tensor, bool sigmoid) {
  if (tensor.shape.size() < 2) return failure(kUnexpected);
  // A shape of {1, 1, 320, 200} gives a width of 200 and a height of 320.
  const std::int64_t width = tensor.shape[tensor.shape.size() - 1];
  const std::int64_t height = tensor.shape[tensor.shape.size() - 2];
  constexpr std::int64_t kMax32 = 0xFFFFFFFFll;
  // Both sides must fit the reply's 32-bit fields. The same limit keeps their product below 2^64,
  // so the multiplication cannot wrap.
  if (width < 0 || height < 0 || width > kMax32 || height > kMax32) return failure(kUnexpected);
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  // Keeps the loop below within the tensor's values. A tensor with more values than W × H is
  // accepted and the rest ignored.
  if (pixels > tensor.element_count) return failure(kUnexpected);
  std::string reply;
  reply.reserve(8 + static_cast<std::size_t>(pixels));
  put_le32(reply, static_cast<std::uint32_t>(width));
  put_le32(reply, static_cast<std::uint32_t>(height));
  for (std::uint64_t i = 0; i < pixels; ++i) {
    reply.push_back(static_cast<char>(mask_byte(tensor.values[i], sigmoid)));
  }
  return reply;
}

// Steps 5 onwards: the runtime, the session and one run.
std::expected<std::string, std::string> run_model(const fs::path& extras, const Json& background,
                                                  std::string_view picture, std::uint64_t n,
                                                  int threads) {
  const Json& model_entry = member(background, "model");
  // A missing or non-text entry becomes an empty path, which resolve_extras_file refuses.
  const std::string model_relative =
      model_entry.is_string() ? model_entry.get<std::string>() : std::string();
  const auto model = resolve_extras_file(extras, model_relative);
  if (!model) return std::unexpected(model.error());

  const Json* native = background_native_entry(background);
  if (native == nullptr || !native->is_string()) {
    return failure("The extras have no AI runtime for this system.");
  }
  const auto library = resolve_extras_file(extras, native->get<std::string>());
  if (!library) return std::unexpected(library.error());

  // Must be declared before the owners below: locals are destroyed in reverse order, and their
  // release functions come from this runtime.
  auto loaded = ort::Runtime::load(library->string());
  if (!loaded) return std::unexpected("The AI runtime could not be loaded: " + loaded.error());
  const ort::Runtime& runtime = **loaded;
  const ort::Api& api = runtime.api();

  auto env_made = runtime.create_env("default");
  if (!env_made) return std::unexpected("The AI runtime could not start: " + env_made.error());
  Owned<ort::Env> env{*env_made, api.ReleaseEnv};

  Owned<ort::SessionOptions> options{nullptr, api.ReleaseSessionOptions};
  // Each later step runs only while `set` holds a success, so the first failure skips the rest and
  // its message is the one returned.
  ort::Result set = runtime.check(api.CreateSessionOptions(&options.object));
  // The arena and the memory pattern pay off when memory is reused over several runs; this session
  // runs once.
  if (set) set = runtime.check(api.DisableCpuMemArena(options.object));
  if (set) set = runtime.check(api.DisableMemPattern(options.object));
  if (set) set = runtime.check(api.SetIntraOpNumThreads(options.object, threads));
  if (set) set = runtime.check(api.SetSessionGraphOptimizationLevel(options.object, ort::kGraphOptimizationAll));
  // The option is a negative one, so "0" leaves prepacking on.
  if (set) set = runtime.check(api.AddSessionConfigEntry(options.object, "session.disable_prepacking", "0"));
  if (!set) return std::unexpected(set.error());

  Owned<ort::Session> session{nullptr, api.ReleaseSession};
  if (auto made = runtime.check(api.CreateSession(env.object, model->c_str(), options.object,
                                                  &session.object));
      !made) {
    return std::unexpected("The AI model could not be loaded: " + made.error());
  }

  std::vector<float> input = planar_input(picture, n, read_float_triple(member(background, "mean"), kDefaultMean),
                                          read_float_triple(member(background, "std"), kDefaultStd));
  const auto input_name = choose_record(runtime, session.object, ort::Records::Inputs, background, "input",
                                        "The AI model has no input.");
  if (!input_name) return std::unexpected(input_name.error());
  const auto output_name = choose_record(runtime, session.object, ort::Records::Outputs, background,
                                         "output", "The AI model has no output.");
  if (!output_name) return std::unexpected(output_name.error());

  const auto side = static_cast<std::int64_t>(n);
  // One picture, three colour planes, then height and width. This must match the order in which
  // planar_input lays out its values.
  const std::int64_t shape[] = {1, 3, side, side};
  auto tensor = runtime.float_tensor(input, shape);
  if (!tensor) return std::unexpected(tensor.error());
  Owned<ort::Value> input_value{*tensor, api.ReleaseValue};

  // Starts null, which tells the runtime to allocate the output itself; the owner then releases
  // it.
  Owned<ort::Value> output_value{nullptr, api.ReleaseValue};
  // These arrays only borrow the text of the names, which must stay alive until Run returns.
  const char* input_names[] = {input_name->c_str()};
  const char* output_names[] = {output_name->c_str()};
  const ort::Value* inputs[] = {input_value.object};
  if (auto ran = runtime.check(api.Run(session.object, nullptr, input_names, inputs, 1,
                                       output_names, 1, &output_value.object));
      !ran) {
    return std::unexpected("The AI model failed: " + ran.error());
  }
  const auto output = runtime.read_float_tensor(output_value.object);
  if (!output) return std::unexpected("The AI model gave an unexpected result: " + output.error());

  const Json& activation = member(background, "activation");
  // Sigmoid is the default when the entry is missing or not text. Any other text means the output
  // is taken as it is.
  const bool sigmoid = !activation.is_string() || activation.get<std::string>() == "sigmoid";
  return build_reply(*output, sigmoid);
}

// Writes all of `bytes` to `fd`; the error number, or 0.
int write_all(int fd, std::string_view bytes) {
  // A pipe may take only part of the bytes at a time, so the loop goes on with what is left.
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      // A signal interrupted the call before anything was written, so it is simply tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

// A private copy of `fd` (above 2, closed on exec), or -1 when `fd` is not open.
int private_copy(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

}  // namespace

// Joins the path part by part and judges it by its text before looking at the disk.
// "models//a.onnx" and "models/./a.onnx" both lead to models/a.onnx, while "models/../a.onnx" is
// refused although it would stay inside.
std::expected<fs::path, std::string> resolve_extras_file(const fs::path& extras,
                                                         std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return failure(kOutside);
  fs::path joined = extras;
  bool first = true;
  std::size_t start = 0;
  // The comparison includes the end, so a trailing slash yields one last empty part, which is
  // skipped. After the final part `start` is one past the size and the loop ends.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    // A single dot is refused only at the front: "./a" fails, "a/./b" passes.
    if (part == ".." || (first && part == ".")) return failure(kOutside);
    if (!part.empty() && part != ".") joined /= std::string(part);
    first = false;
    start = end + 1;
  }
  if (joined == extras) return failure(kOutside);
  std::error_code error;
  // With an error code this does not throw. A folder, or a file whose status cannot be read, is
  // reported as missing too.
  if (!fs::is_regular_file(joined, error)) {
    return std::unexpected(std::string(relative) + " is missing from the extras folder.");
  }
  return joined;
}

// Two processors give 2 threads, sixteen give 8, and a count of 0 gives 4.
int ai_thread_count(unsigned processors) {
  if (processors == 0) return 4;
  return static_cast<int>(std::min(processors, 8u));
}

// Regroups pixels of four bytes into three planes, one colour after the other, and leaves out the
// fourth byte. `picture` must hold n × n × 4 bytes; ai_mask_reply checks that beforehand.
std::vector<float> planar_input(std::string_view picture, std::uint64_t n,
                                const std::array<float, 3>& mean, const std::array<float, 3>& std) {
  const auto pixels = static_cast<std::size_t>(n * n);
  std::vector<float> input(pixels * 3);
  const auto* bytes = reinterpret_cast<const unsigned char*>(picture.data());
  for (std::size_t c = 0; c < 3; ++c) {
    float* plane = input.data() + c * pixels;
    for (std::size_t p = 0; p < pixels; ++p) {
      // For pixel 2 and colour 1 this reads byte 9 and writes index 2 of the second plane. A byte
      // of 255 with mean 0.5 and std 0.5 becomes 1.
      plane[p] = (static_cast<float>(bytes[p * 4 + c]) / 255.0f - mean[c]) / std[c];
    }
  }
  return input;
}

// Maps a model value to 0 to 255. With sigmoid, 0 becomes 0.5, then 127.5, and is rounded to 128;
// without it, 0 stays 0.
std::uint8_t mask_byte(float value, bool sigmoid) {
  if (sigmoid) value = 1.0f / (1.0f + std::exp(-value));
  // Has to come before the conversion: clamp lets NaN through, and turning NaN into an integer is
  // undefined. Infinities need no such case, as clamp brings them to 0 or 1.
  if (std::isnan(value)) return 0;
  value = std::clamp(value, 0.0f, 1.0f);
  const float scaled = std::round(value * 255.0f);
  return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// The request is a four-byte length, that many bytes of JSON, and the picture as the rest. With a
// JSON length of 100 the picture starts at byte 104.
std::expected<std::string, std::string> ai_mask_reply(std::string_view request,
                                                      unsigned processors) {
  constexpr std::string_view kNoPicture = "No picture was given to the AI model.";
  constexpr std::string_view kNoSpec = "The request to the AI model does not say which model to use.";
  if (request.size() < 4) return failure(kNoPicture);
  const std::uint64_t json_length = read_le32(request);
  // The size is known to be at least 4 here, so the subtraction cannot wrap below zero.
  if (request.size() - 4 < json_length) return failure(kNoPicture);

  auto json = read_json(request.substr(4, static_cast<std::size_t>(json_length)));
  if (!json) return std::unexpected(json.error());
  const std::string_view picture = request.substr(4 + static_cast<std::size_t>(json_length));
  std::string extras;
  // Stays null when the JSON has no "spec", so the check for an object below catches that case as
  // well.
  Json background = nullptr;
  if (json->is_object()) {
    if (const auto found = json->find("extras"); found != json->end() && found->is_string()) {
      extras = found->get<std::string>();
    }
    if (const auto found = json->find("spec"); found != json->end()) background = *found;
  }
  // Without the manifest's entry every setting would be a guess, the picture size first.
  if (!background.is_object()) return failure(kNoSpec);

  const int threads = ai_thread_count(processors);
  const std::uint64_t n = background_size(background);
  std::uint64_t expected = 0;
  // A side of 320 needs exactly 409600 bytes. Without the overflow checks a side of 2^32 would
  // wrap to 0 and match an empty picture.
  if (__builtin_mul_overflow(n, n, &expected) || __builtin_mul_overflow(expected, 4u, &expected) ||
      expected != picture.size()) {
    return std::unexpected("The picture for the AI model must be " + std::to_string(n) +
                           " \u00d7 " + std::to_string(n) + " pixels.");
  }
  return run_model(fs::path(extras), background, picture, n, threads);
}

int ai_mask_worker(std::istream& in, std::ostream& out, std::ostream& err, unsigned processors) {
  std::string request;
  char chunk[65536];
  // The last, short read fails but still leaves bytes behind, which gcount reveals. A request of
  // 70000 bytes arrives as 65536 and then 4464.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    request.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end also sets the stream's fail state, so only bad() tells a real read error
  // apart.
  if (in.bad()) {
    err << "The request to the AI model could not be read." << std::flush;
    return kAiMaskFailed;
  }
  const auto reply = ai_mask_reply(request, processors);
  if (!reply) {
    err << reply.error() << std::flush;
    return kAiMaskFailed;
  }
  out << *reply << std::flush;
  // The flush comes first, so a reader that has gone away shows up in this test.
  return out ? kAiMaskOk : kAiMaskReplyLost;
}

// Reads the whole request before it starts work, so the parent must close its end of the pipe
// before it waits for a reply.
int ai_mask_worker() {
  // Should the model exhaust memory, the kernel ends this process, not the app.
  if (const int fd = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC); fd >= 0) {
    (void)write_all(fd, "1000");
    ::close(fd);
  }
  ::signal(SIGPIPE, SIG_IGN);  // a parent gone away shows as a failed write: exit 3
  // The copies must be taken before descriptors 1 and 2 are pointed at /dev/null. From then on,
  // text that a library prints cannot get mixed into the reply or the error sentence.
  const int reply_fd = private_copy(STDOUT_FILENO);
  const int error_fd = private_copy(STDERR_FILENO);
  if (const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC); null_fd >= 0) {
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    // If standard descriptors were closed at the start, open may itself return 1 or 2, and closing
    // that would undo the redirection.
    if (null_fd > STDERR_FILENO) ::close(null_fd);
  }
  // A failure to write the sentence is ignored, since the exit code still reports that the work
  // failed.
  auto fail = [error_fd](std::string_view sentence) {
    if (error_fd >= 0) (void)write_all(error_fd, sentence);
    return kAiMaskFailed;
  };

  std::string request;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // Zero bytes means the writing side has closed, which marks the end of the request.
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_reason(errno));
    }
    request.append(chunk, static_cast<std::size_t>(got));
  }
  PosixPlatform platform;
  const auto reply = ai_mask_reply(request, platform.processor_count());
  if (!reply) return fail(reply.error());
  // A standard output that was never open takes the reply as written.
  if (reply_fd < 0) return kAiMaskOk;
  // Part of the reply may already be out when a write fails, so the exit code is what tells
  // whether it is complete.
  return write_all(reply_fd, *reply) == 0 ? kAiMaskOk : kAiMaskReplyLost;
}

}  // namespace lw
