// The ONNX Runtime shared library, loaded with dlopen and used through its C function
// table (API version 13). No header of the runtime is needed: the few functions used are
// declared here by their slot in the table. Every status the runtime returns is released
// here, its message passed on as it is. Used only by the AI child process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lw::ort {

// The runtime's opaque objects.
struct Env;
struct Status;
struct SessionOptions;
struct Session;
struct Value;
struct MemoryInfo;
struct TensorTypeAndShapeInfo;
struct Allocator;

inline constexpr std::uint32_t kApiVersion = 13;
inline constexpr int kLoggingFatal = 4;
inline constexpr int kGraphOptimizationAll = 99;
inline constexpr int kElementFloat = 1;
inline constexpr int kArenaAllocator = 1;
inline constexpr int kMemTypeDefault = 0;

// The functions used, with their C signatures, filled from their slots in the table.
struct Api {
  Status* (*CreateStatus)(int code, const char* message);                          // 0
  int (*GetErrorCode)(const Status* status);                                        // 1
  const char* (*GetErrorMessage)(const Status* status);                             // 2
  Status* (*CreateEnv)(int log_level, const char* log_id, Env** out);               // 3
  Status* (*CreateSession)(const Env* env, const char* model_path,                  // 7
                           const SessionOptions* options, Session** out);
  Status* (*Run)(Session* session, const void* run_options,                         // 9
                 const char* const* input_names, const Value* const* inputs,
                 std::size_t input_count, const char* const* output_names,
                 std::size_t output_count, Value** outputs);
  Status* (*CreateSessionOptions)(SessionOptions** out);                            // 10
  Status* (*DisableMemPattern)(SessionOptions* options);                            // 17
  Status* (*DisableCpuMemArena)(SessionOptions* options);                           // 19
  Status* (*SetSessionGraphOptimizationLevel)(SessionOptions* options, int level);  // 23
  Status* (*SetIntraOpNumThreads)(SessionOptions* options, int threads);            // 24
  Status* (*SessionGetInputCount)(const Session* session, std::size_t* out);        // 30
  Status* (*SessionGetOutputCount)(const Session* session, std::size_t* out);       // 31
  Status* (*SessionGetInputName)(const Session* session, std::size_t index,         // 36
                                 Allocator* allocator, char** out);
  Status* (*SessionGetOutputName)(const Session* session, std::size_t index,        // 37
                                  Allocator* allocator, char** out);
  Status* (*CreateTensorWithDataAsOrtValue)(const MemoryInfo* info, void* data,     // 49
                                            std::size_t data_bytes, const std::int64_t* shape,
                                            std::size_t shape_length, int element_type,
                                            Value** out);
  Status* (*IsTensor)(const Value* value, int* out);                                // 50
  Status* (*GetTensorMutableData)(Value* value, void** out);                        // 51
  Status* (*GetTensorElementType)(const TensorTypeAndShapeInfo* info, int* out);    // 60
  Status* (*GetDimensionsCount)(const TensorTypeAndShapeInfo* info, std::size_t* out);  // 61
  Status* (*GetDimensions)(const TensorTypeAndShapeInfo* info, std::int64_t* values,    // 62
                           std::size_t length);
  Status* (*GetTensorShapeElementCount)(const TensorTypeAndShapeInfo* info,         // 64
                                        std::size_t* out);
  Status* (*GetTensorTypeAndShape)(const Value* value, TensorTypeAndShapeInfo** out);  // 65
  Status* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type, MemoryInfo** out);  // 69
  Status* (*AllocatorFree)(Allocator* allocator, void* pointer);                    // 76
  Status* (*GetAllocatorWithDefaultOptions)(Allocator** out);                       // 78
  void (*ReleaseEnv)(Env* env);                                                     // 92
  void (*ReleaseStatus)(Status* status);                                            // 93
  void (*ReleaseMemoryInfo)(MemoryInfo* info);                                      // 94
  void (*ReleaseSession)(Session* session);                                         // 95
  void (*ReleaseValue)(Value* value);                                               // 96
  void (*ReleaseTensorTypeAndShapeInfo)(TensorTypeAndShapeInfo* info);             // 99
  void (*ReleaseSessionOptions)(SessionOptions* options);                           // 100
  Status* (*AddSessionConfigEntry)(SessionOptions* options, const char* key,        // 130
                                   const char* value);
};

// Nothing, or the message of a failed call's status (the status is released).
using Result = std::expected<void, std::string>;

// An output tensor read as floats.
struct FloatTensor {
  std::vector<std::int64_t> shape;
  std::size_t element_count = 0;
  const float* values = nullptr;  // lives as long as the Value it came from
};

// What a model input or output list holds.
enum class Records { Inputs, Outputs };

// The loaded library and its table. The library stays loaded until the process ends:
// the runtime keeps threads and static state that must not be unmapped under it.
class Runtime {
 public:
  // Loads the library at `path` and takes its table of version 13. Failure: the
  // loader's reason, or a sentence saying the library offers no such table.
  static std::expected<std::unique_ptr<Runtime>, std::string> load(const std::string& path);

  const Api& api() const { return api_; }

  // The message of `status` (empty for success), releasing it.
  Result check(Status* status) const;

  // An environment that logs only fatal errors.
  std::expected<Env*, std::string> create_env(const char* name) const;

  // The number of inputs or outputs of a session.
  std::expected<std::size_t, std::string> record_count(const Session* session, Records kind) const;
  // The name of input or output `index`, copied; the runtime's copy is freed.
  std::expected<std::string, std::string> record_name(const Session* session, Records kind,
                                                      std::size_t index) const;

  // A float tensor of `shape` over `data` (not copied; must outlive the value).
  std::expected<Value*, std::string> float_tensor(std::span<float> data,
                                                  std::span<const std::int64_t> shape) const;
  // The value as a float tensor: its shape, element count and values. Failure: a
  // sentence of the runtime or saying the value holds no 32-bit floats.
  std::expected<FloatTensor, std::string> read_float_tensor(Value* value) const;

 private:
  Runtime() = default;
  Api api_{};
};

}  // namespace lw::ort
