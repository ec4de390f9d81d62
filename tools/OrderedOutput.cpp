// Writing the outputs of files matched at once in file order, with a bound
// on what a file ahead of the writer may hold. See tools/OrderedOutput.h.
#include "tools/OrderedOutput.h"

#include <utility>

OrderedOutput::OrderedOutput(std::size_t files, std::size_t ahead) : files_(files), ahead_(ahead) {}

void OrderedOutput::Push(std::size_t file, std::string&& text) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return cancelled_ || file == head_ || files_[file].held < ahead_; });
  if (cancelled_) return;
  files_[file].held += text.size();
  files_[file].pieces.push_back(std::move(text));
  changed_.notify_all();
}

void OrderedOutput::Done(std::size_t file) {
  const std::lock_guard lock(mutex_);
  files_[file].done = true;
  changed_.notify_all();
}

void OrderedOutput::Cancel() {
  const std::lock_guard lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

bool OrderedOutput::Cancelled() const {
  const std::lock_guard lock(mutex_);
  return cancelled_;
}

bool OrderedOutput::WriteAll(const std::function<bool(std::string_view)>& write,
                             const std::function<void(std::size_t)>& finished) {
  std::unique_lock lock(mutex_);
  while (head_ < files_.size()) {
    File& file = files_[head_];
    changed_.wait(lock, [&] { return cancelled_ || !file.pieces.empty() || file.done; });
    if (cancelled_) return false;
    if (!file.pieces.empty()) {
      std::string piece = std::move(file.pieces.front());
      file.pieces.pop_front();
      file.held -= piece.size();
      changed_.notify_all();
      lock.unlock();
      const bool written = write(piece);
      lock.lock();
      if (!written) {
        cancelled_ = true;
        changed_.notify_all();
        return false;
      }
      continue;
    }
    const std::size_t index = head_;
    lock.unlock();
    finished(index);
    lock.lock();
    ++head_;
    changed_.notify_all();
  }
  return true;
}
