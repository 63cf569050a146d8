#pragma once
// The batch tool's standard output: a stream buffer over a file descriptor that keeps the
// system's reason of the first write that failed, so that a full disk or a closed output is
// reported, not taken for success.
#include <streambuf>

namespace tarvolin::batch {

class DescriptorOutput : public std::streambuf {
 public:
  explicit DescriptorOutput(int fd);
  ~DescriptorOutput() override;
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  // The errno of the first failed write, 0 while every write succeeded. Writes stop after one
  // fails.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  bool drain();
  int fd_;
  int error_ = 0;
  char buf_[1 << 16];
};

}  // namespace tarvolin::batch
