// Reading a secret (a password) from the terminal without echo.
//
// The line is read from the controlling terminal (/dev/tty), not from standard input, which
// may carry the data to be compressed. Echo is off while the line is typed and on again
// afterwards; a signal that ends the program meanwhile (interrupt, quit, hangup,
// termination) first gets the terminal back as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/status.hpp"

namespace vesk {

struct SecretLine {
  std::size_t length = 0;  // bytes stored at the start of the buffer
  bool too_long = false;   // the line held more bytes than the buffer; the rest is dropped
};

// Shows `prompt` on the terminal and reads one line (without its line end) into `buffer`.
// Status: an operating-system error (Status::Os) when there is no terminal or it cannot be
// switched; kEndOfData when the terminal ends before a line end. Bytes beyond the buffer and
// the work copies are wiped.
Status ReadSecretLine(std::string_view prompt, std::span<std::uint8_t> buffer, SecretLine& line);

}  // namespace vesk
