/*
 * Collects output in a fixed buffer and writes it to the descriptor when it is full, flushed or
 * destroyed.
 */
#include "batch/output.h"

#include <unistd.h>

#include <cerrno>

namespace tarvolin::batch {

DescriptorOutput::DescriptorOutput(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }

DescriptorOutput::~DescriptorOutput() { drain(); }

bool DescriptorOutput::drain() {
  const char* p = pbase();
  while (error_ == 0 && p < pptr()) {
    const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(pptr() - p));
    // An interrupted write is tried again, and a partial one goes on from p; another error ends
    // the loop for good, and the pending text is dropped.
    if (n < 0) {
      if (errno != EINTR) error_ = errno;
    } else {
      p += n;
    }
  }
  setp(buf_, buf_ + sizeof buf_);
  return error_ == 0;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type ch) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

int DescriptorOutput::sync() { return drain() ? 0 : -1; }

}  // namespace tarvolin::batch
