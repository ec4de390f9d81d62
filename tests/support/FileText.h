// Whole files as byte strings, for tests that check what was written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Every byte of the file at `path`, or nothing when it cannot be opened.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);

// Every byte of the file at `path`; empty when it cannot be opened.
std::string FileText(const std::filesystem::path& path);
