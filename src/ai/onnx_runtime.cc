/*
 * Loads the ONNX Runtime library while the program runs and wraps its table of C functions.
 * Runtime::load opens the library, asks it for the table and lets fill copy the needed entries
 * into api_, through which the other methods call. Each status those calls return goes through
 * check, which frees it and turns it into a Result. create_env and float_tensor return raw objects
 * that they do not release, and a FloatTensor points into the value it was read from.
 */
#include "ai/onnx_runtime.h"

#include <dlfcn.h>

#include <cstring>

namespace lw::ort {
namespace {

using AnyFunction = void (*)();

// The runtime's entry point: a table of two functions.
struct ApiBase {
  // The order of the two members must match the library's own struct, since the calls go by
  // position.
  const void* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

template <typename Function>
void take(const AnyFunction* table, std::size_t slot, Function& into) {
  // The cast is sound only if the member's type is the true signature of that slot; the compiler
  // cannot check it.
  into = reinterpret_cast<Function>(table[slot]);
}

void fill(const AnyFunction* t, Api& a) {
  // The numbers are positions in the runtime's table, and the gaps are functions not used here.
  // The runtime only appends to its table, so a position keeps its meaning in later versions. A
  // wrong number would still compile and call another function with the wrong arguments.
  take(t, 0, a.CreateStatus);
  take(t, 1, a.GetErrorCode);
  take(t, 2, a.GetErrorMessage);
  take(t, 3, a.CreateEnv);
  take(t, 7, a.CreateSession);
  take(t, 9, a.Run);
  take(t, 10, a.CreateSessionOptions);
  take(t, 17, a.DisableMemPattern);
  take(t, 19, a.DisableCpuMemArena);
  take(t, 23, a.SetSessionGraphOptimizationLevel);
  take(t, 24, a.SetIntraOpNumThreads);
  take(t, 30, a.SessionGetInputCount);
  take(t, 31, a.SessionGetOutputCount);
  take(t, 36, a.SessionGetInputName);
  take(t, 37, a.SessionGetOutputName);
  take(t, 49, a.CreateTensorWithDataAsOrtValue);
  take(t, 50, a.IsTensor);
  take(t, 51, a.GetTensorMutableData);
  take(t, 60, a.GetTensorElementType);
  take(t, 61, a.GetDimensionsCount);
  take(t, 62, a.GetDimensions);
  take(t, 64, a.GetTensorShapeElementCount);
  take(t, 65, a.GetTensorTypeAndShape);
  take(t, 69, a.CreateCpuMemoryInfo);
  take(t, 76, a.AllocatorFree);
  take(t, 78, a.GetAllocatorWithDefaultOptions);
  take(t, 92, a.ReleaseEnv);
  take(t, 93, a.ReleaseStatus);
  take(t, 94, a.ReleaseMemoryInfo);
  take(t, 95, a.ReleaseSession);
  take(t, 96, a.ReleaseValue);
  take(t, 99, a.ReleaseTensorTypeAndShapeInfo);
  take(t, 100, a.ReleaseSessionOptions);
  take(t, 130, a.AddSessionConfigEntry);
}

}  // namespace

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::load(const std::string& path) {
  // RTLD_NOW resolves the library's functions at once, so a missing dependency fails here and not
  // in the middle of a run. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* reason = ::dlerror();
    return std::unexpected(std::string(reason ? reason : "unknown error"));
  }
  void* symbol = ::dlsym(library, "OrtGetApiBase");
  if (symbol == nullptr) {
    const char* reason = ::dlerror();
    return std::unexpected(std::string(reason ? reason : "OrtGetApiBase not found"));
  }
  const ApiBase* (*get_api_base)() = nullptr;
  static_assert(sizeof get_api_base == sizeof symbol);
  // dlsym gives an object pointer. Copying its bytes turns it into a function pointer without a
  // cast between the two kinds, and the assertion above ensures equal sizes.
  std::memcpy(&get_api_base, &symbol, sizeof symbol);
  const ApiBase* base = get_api_base();
  // GetApi answers null when the library is too old for the version asked for; a missing base is
  // treated the same way.
  const void* table = base ? base->GetApi(kApiVersion) : nullptr;
  if (table == nullptr) {
    return std::unexpected(std::string("the library offers no ONNX Runtime interface of version 13"));
  }
  std::unique_ptr<Runtime> runtime(new Runtime());
  // The copied pointers lead into the library's code, so the library has to stay loaded for as
  // long as the Runtime is used.
  fill(static_cast<const AnyFunction*>(table), runtime->api_);
  return runtime;
}

Result Runtime::check(Status* status) const {
  // A null status means success. Otherwise the message belongs to the status and has to be copied
  // before the status is released.
  if (status == nullptr) return {};
  const char* message = api_.GetErrorMessage(status);
  std::string text = message ? message : "";
  api_.ReleaseStatus(status);
  return std::unexpected(std::move(text));
}

std::expected<Env*, std::string> Runtime::create_env(const char* name) const {
  Env* env = nullptr;
  if (auto made = check(api_.CreateEnv(kLoggingFatal, name, &env)); !made) {
    return std::unexpected(std::move(made.error()));
  }
  return env;
}

std::expected<std::size_t, std::string> Runtime::record_count(const Session* session,
                                                              Records kind) const {
  std::size_t count = 0;
  auto counted = check(kind == Records::Inputs ? api_.SessionGetInputCount(session, &count)
                                               : api_.SessionGetOutputCount(session, &count));
  if (!counted) return std::unexpected(std::move(counted.error()));
  return count;
}

std::expected<std::string, std::string> Runtime::record_name(const Session* session, Records kind,
                                                             std::size_t index) const {
  Allocator* allocator = nullptr;
  if (auto got = check(api_.GetAllocatorWithDefaultOptions(&allocator)); !got) {
    return std::unexpected(std::move(got.error()));
  }
  char* name = nullptr;
  auto named = check(kind == Records::Inputs
                         ? api_.SessionGetInputName(session, index, allocator, &name)
                         : api_.SessionGetOutputName(session, index, allocator, &name));
  if (!named) return std::unexpected(std::move(named.error()));
  std::string copy = name ? name : "";
  // The runtime allocated the name, so the same allocator must free it, after the copy is made. A
  // failure to free does not spoil the answer, but check still releases its status.
  if (name != nullptr) (void)check(api_.AllocatorFree(allocator, name));
  return copy;
}

std::expected<Value*, std::string> Runtime::float_tensor(std::span<float> data,
                                                         std::span<const std::int64_t> shape) const {
  MemoryInfo* memory = nullptr;
  if (auto made = check(api_.CreateCpuMemoryInfo(kArenaAllocator, kMemTypeDefault, &memory)); !made) {
    return std::unexpected(std::move(made.error()));
  }
  Value* value = nullptr;
  // The tensor uses the caller's buffer without copying it, so `data` must outlive the value. The
  // length is in bytes: a shape of 1 × 3 × 4 × 4 has 48 floats and passes 192.
  auto made = check(api_.CreateTensorWithDataAsOrtValue(memory, data.data(), data.size_bytes(),
                                                        shape.data(), shape.size(), kElementFloat,
                                                        &value));
  // Released before the result is looked at, so that success and failure both free it.
  api_.ReleaseMemoryInfo(memory);
  if (!made) return std::unexpected(std::move(made.error()));
  return value;
}

std::expected<FloatTensor, std::string> Runtime::read_float_tensor(Value* value) const {
  int is_tensor = 0;
  if (auto asked = check(api_.IsTensor(value, &is_tensor)); !asked) {
    return std::unexpected(std::move(asked.error()));
  }
  if (!is_tensor) return std::unexpected(std::string("the output is not a tensor"));
  TensorTypeAndShapeInfo* info = nullptr;
  if (auto got = check(api_.GetTensorTypeAndShape(value, &info)); !got) {
    return std::unexpected(std::move(got.error()));
  }
  FloatTensor tensor;
  int element_type = 0;
  std::size_t dimensions = 0;
  // From here each step runs only if the ones before it succeeded, and no step returns early, so
  // `info` is released in one place.
  Result read = check(api_.GetTensorElementType(info, &element_type));
  if (read && element_type != kElementFloat) {
    read = std::unexpected("the output holds elements of type " + std::to_string(element_type) +
                           ", not 32-bit floats");
  }
  if (read) read = check(api_.GetDimensionsCount(info, &dimensions));
  if (read) {
    // GetDimensions writes into this buffer, so it must have its full length first. A scalar has
    // no dimensions and still counts one element.
    tensor.shape.resize(dimensions);
    read = check(api_.GetDimensions(info, tensor.shape.data(), dimensions));
  }
  if (read) read = check(api_.GetTensorShapeElementCount(info, &tensor.element_count));
  api_.ReleaseTensorTypeAndShapeInfo(info);
  if (!read) return std::unexpected(std::move(read.error()));
  void* data = nullptr;
  if (auto got = check(api_.GetTensorMutableData(value, &data)); !got) {
    return std::unexpected(std::move(got.error()));
  }
  // No copy is made: the floats belong to `value` and are valid only until it is released.
  tensor.values = static_cast<const float*>(data);
  return tensor;
}

}  // namespace lw::ort
