// Build-time tool: packs folders of page files into a Brotli-compressed blob and a C++
// source file holding the table of entries, which the build links into the executable.
//
//   ledgerwick-asset-pack OUT_BASE CACHE_DIR DIR[=PREFIX]...
//
// writes OUT_BASE.bin (the stored bytes) and OUT_BASE.cc (the table, pulling the blob in
// with .incbin so the compiler never parses megabytes of array text). A file under DIR is
// stored under "/" + PREFIX + its relative path. Outputs are rewritten only when their
// content changes, so an unchanged asset set recompiles nothing. Compressed files are
// cached by content hash in CACHE_DIR because the best Brotli level is slow on fonts.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes `content` to `path` unless the file already holds exactly that.
void write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) == content.size() &&
      read_file(path) == content)
    return;
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("Could not write " + tmp.string());
  }
  fs::rename(tmp, path);
}

std::string hex_hash(const std::string& data) {
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Brotli at the best level with the largest window; empty when compression failed.
std::string brotli(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS,
                             BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

// The compressed form of `raw`, from the cache when it was compressed before.
std::string compressed(const fs::path& cache, const std::string& raw) {
  const fs::path cached = cache / (hex_hash(raw) + ".br");
  std::error_code ec;
  if (fs::exists(cached, ec)) return read_file(cached);
  std::string packed = brotli(raw);
  if (packed.empty()) throw std::runtime_error("Brotli compression failed");
  write_if_changed(cached, packed);
  return packed;
}

std::string c_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Packed {
  std::string path;
  std::uint64_t offset = 0, stored = 0, size = 0;
  bool brotli = false;
};

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 4) {
    std::cerr << "usage: ledgerwick-asset-pack OUT_BASE CACHE_DIR DIR[=PREFIX]...\n";
    return 2;
  }
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  const fs::path out_base = argv[1];
  const fs::path cache = argv[2];
  fs::create_directories(cache);
  fs::create_directories(out_base.parent_path());

  // Collect every file by its served path; a path given twice is a build mistake.
  std::map<std::string, fs::path> files;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    std::string prefix;
    if (auto eq = arg.find('='); eq != std::string::npos) {
      prefix = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const fs::path root = arg;
    if (!fs::is_directory(root)) continue;  // an absent source folder adds nothing
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      if (!item.is_regular_file()) continue;
      const std::string served =
          "/" + prefix + fs::relative(item.path(), root).generic_string();
      if (!files.emplace(served, item.path()).second)
        throw std::runtime_error("Two files would be served as " + served);
    }
  }

  std::string blob;
  std::vector<Packed> table;
  for (const auto& [served, source] : files) {
    const std::string raw = read_file(source);
    std::string stored = raw.empty() ? std::string() : compressed(cache, raw);
    Packed entry{served, blob.size(), 0, raw.size(), true};
    // Already-compressed files (zips, woff2, images) often grow; keep them as they are.
    if (raw.empty() || stored.size() >= raw.size()) {
      stored = raw;
      entry.brotli = false;
    }
    entry.stored = stored.size();
    blob += stored;
    table.push_back(entry);
  }
  blob.resize((blob.size() + 15) / 16 * 16 + 16, '\0');  // never an empty .incbin

  fs::path blob_path = out_base;
  blob_path += ".bin";
  blob_path = fs::absolute(blob_path);
  write_if_changed(blob_path, blob);

  std::ostringstream cc;
  cc << "// Generated by ledgerwick-asset-pack; do not edit.\n"
     << "#include \"app/asset_table.h\"\n\n"
     << "__asm__(\".section .rodata.lw_asset_blob,\\\"a\\\"\\n\"\n"
     << "        \".balign 16\\n\"\n"
     << "        \"lw_asset_blob:\\n\"\n"
     << "        \".incbin \" " << c_string(c_string(blob_path.string())) << " \"\\n\"\n"
     << "        \".previous\\n\");\n"
     << "extern \"C\" const unsigned char lw_asset_blob[];\n\n"
     << "namespace lw {\nnamespace {\nconst AssetEntry kEntries[] = {\n";
  for (const auto& e : table)
    cc << "    {" << c_string(e.path) << ", " << e.offset << "u, " << e.stored << "u, " << e.size
       << "u, " << (e.brotli ? "true" : "false") << "},\n";
  if (table.empty()) cc << "    {\"\", 0u, 0u, 0u, false},\n";
  cc << "};\n}  // namespace\n\n"
     << "AssetTable embedded_asset_table() {\n"
     << "  return AssetTable{std::span<const AssetEntry>(kEntries, " << table.size()
     << "u), lw_asset_blob, " << blob.size() << "u};\n}\n\n}  // namespace lw\n";
  fs::path cc_path = out_base;
  cc_path += ".cc";
  write_if_changed(cc_path, cc.str());
  std::cout << "packed " << table.size() << " files into " << cc_path.filename().string() << "\n";
  return 0;
} catch (const std::exception& e) {
  std::cerr << "ledgerwick-asset-pack: " << e.what() << "\n";
  return 1;
}
