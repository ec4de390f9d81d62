// Reading whole files for tests, in binary mode so that CR bytes stay.
#include "tests/support/FileText.h"

#include <cstdio>

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
  std::fclose(file);
  return bytes;
}

std::string FileText(const std::filesystem::path& path) {
  return ReadFileBytes(path).value_or(std::string());
}
