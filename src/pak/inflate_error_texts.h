// The texts of the data errors that inflating gives, alike for a whole
// buffer and for a stream inflated chunk by chunk.
#pragma once

namespace inflate_error_text {

inline constexpr const char* damaged = "the stream is damaged";
inline constexpr const char* ends_short = "the stream ends before the entry's size";
inline constexpr const char* runs_long = "the stream holds more than the entry's size";
inline constexpr const char* needs_dictionary = "the stream needs a preset dictionary";
inline constexpr const char* no_memory = "out of memory";

}  // namespace inflate_error_text
