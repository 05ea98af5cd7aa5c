// Tiny ONNX models written as protobuf bytes by hand, for tests on the real runtime.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lw::testing::onnx {

// Protobuf wire format: a tag is (field << 3) | wire type.
inline void varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}
inline void tag(std::string& out, int field, int wire) {
  varint(out, (static_cast<std::uint64_t>(field) << 3) | static_cast<std::uint64_t>(wire));
}
inline std::string bytes_field(int field, const std::string& bytes) {
  std::string out;
  tag(out, field, 2);
  varint(out, bytes.size());
  return out + bytes;
}
inline std::string int_field(int field, std::int64_t value) {
  std::string out;
  tag(out, field, 0);
  varint(out, static_cast<std::uint64_t>(value));
  return out;
}
inline std::string float_field(int field, float value) {
  std::string out;
  tag(out, field, 5);
  char raw[4];
  std::memcpy(raw, &value, 4);
  return out + std::string(raw, 4);
}

constexpr int kFloat = 1;
constexpr int kInt64 = 7;

// TensorProto: name, dims, type and raw little-endian data.
inline std::string tensor(const std::string& name, const std::vector<std::int64_t>& dims, int type,
                          const std::string& raw) {
  std::string t;
  for (std::int64_t d : dims) t += int_field(1, d);
  t += int_field(2, type);
  t += bytes_field(8, name);
  t += bytes_field(9, raw);
  return t;
}
inline std::string floats(const std::vector<float>& values) {
  std::string raw(values.size() * 4, '\0');
  std::memcpy(raw.data(), values.data(), raw.size());
  return raw;
}
inline std::string int64s(const std::vector<std::int64_t>& values) {
  std::string raw(values.size() * 8, '\0');
  std::memcpy(raw.data(), values.data(), raw.size());
  return raw;
}

// AttributeProto of type INTS (7), INT (2) or FLOAT (1).
inline std::string ints_attribute(const std::string& name, const std::vector<std::int64_t>& values) {
  std::string a = bytes_field(1, name);
  for (std::int64_t v : values) a += int_field(8, v);
  return a + int_field(20, 7);
}
inline std::string int_attribute(const std::string& name, std::int64_t value) {
  return bytes_field(1, name) + int_field(3, value) + int_field(20, 2);
}

// NodeProto.
inline std::string node(const std::string& op, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs,
                        const std::vector<std::string>& attributes = {}) {
  std::string n;
  for (const std::string& i : inputs) n += bytes_field(1, i);
  for (const std::string& o : outputs) n += bytes_field(2, o);
  n += bytes_field(4, op);
  for (const std::string& a : attributes) n += bytes_field(5, a);
  return n;
}

// ValueInfoProto of a tensor of `type`; `dims` empty leaves the shape unknown, a negative
// dimension is a named one.
inline std::string value_info(const std::string& name, int type,
                              const std::vector<std::int64_t>& dims = {}) {
  std::string tensor_type = int_field(1, type);
  if (!dims.empty()) {
    std::string shape;
    for (std::int64_t d : dims) {
      shape += bytes_field(1, d >= 0 ? int_field(1, d) : bytes_field(2, "d" + std::to_string(-d)));
    }
    tensor_type += bytes_field(2, shape);
  }
  return bytes_field(1, name) + bytes_field(2, bytes_field(1, tensor_type));
}

struct Graph {
  std::vector<std::string> nodes;
  std::vector<std::string> initializers;
  std::vector<std::string> inputs;   // value_info
  std::vector<std::string> outputs;  // value_info
};

// ModelProto of IR version 7 with operator set 13.
inline std::string model(const Graph& g) {
  std::string graph;
  for (const std::string& n : g.nodes) graph += bytes_field(1, n);
  graph += bytes_field(2, "test");
  for (const std::string& t : g.initializers) graph += bytes_field(5, t);
  for (const std::string& i : g.inputs) graph += bytes_field(11, i);
  for (const std::string& o : g.outputs) graph += bytes_field(12, o);
  std::string m = int_field(1, 7);
  m += bytes_field(2, "ledgerwick-tests");
  m += bytes_field(8, bytes_field(1, "") + int_field(2, 13));
  m += bytes_field(7, graph);
  return m;
}

// The input every model here takes: [1, 3, N, N] floats.
inline std::string picture_input(const std::string& name = "input") {
  return value_info(name, kFloat, {1, 3, -1, -1});
}

// The mean of the three channels: [1, 1, N, N].
inline std::string mean_of_channels() {
  return model({{node("ReduceMean", {"input"}, {"mask"}, {ints_attribute("axes", {1}), int_attribute("keepdims", 1)})},
                {},
                {picture_input()},
                {value_info("mask", kFloat)}});
}

}  // namespace lw::testing::onnx
