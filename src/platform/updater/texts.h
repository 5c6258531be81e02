// Sizes and durations as the updater's error texts show them: "1 MiB", "30 seconds".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zanvo::platform::updater {

// Uses the largest unit that divides the size exactly. Examples: 3145728 gives "3 MiB", 1536 gives
// "1536 bytes", and 0 gives "0 bytes".
inline std::string describe_bytes(std::uint64_t bytes) {
  struct Unit {
    std::uint64_t size;
    const char* name;
  };
  for (const Unit unit :
       {Unit{1ULL << 30, "GiB"}, Unit{1ULL << 20, "MiB"}, Unit{1ULL << 10, "KiB"}}) {
    if (bytes >= unit.size && bytes % unit.size == 0) {
      return std::to_string(bytes / unit.size) + " " + unit.name;
    }
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Whole seconds print as seconds, anything else as milliseconds. Examples: 1500 gives "1500 ms",
// 30000 gives "30 seconds", and 0 gives "0 seconds".
inline std::string describe_duration(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

}  // namespace zanvo::platform::updater
