// Writing the outputs of files matched at once in file order, with a bound
// on what a file ahead of the writer may hold. See tools/OrderedOutput.h.
#include "tools/OrderedOutput.h"

#include <utility>

OrderedOutput::OrderedOutput(std::size_t files, std::size_t ahead) : files_(files), ahead_(ahead) {}

OrderedOutput::~OrderedOutput() {
  for (File& file : files_) {
    // Still set only when the writer never reached this file's spill, as after a cancelled run;
    // WriteSpill clears the pointer before closing.
    if (file.spill != nullptr) std::fclose(file.spill);
  }
}

void OrderedOutput::Push(std::size_t index, std::string&& text) {
  std::unique_lock lock(mutex_);
  File& file = files_[index];
  // Tests what is held before this piece: with ahead_ 100 and 90 bytes held, a 50-byte piece stays
  // in memory and held becomes 140; the next one spills.
  if (!file.spilling && file.held >= ahead_ && index != head_) {
    file.spill = std::tmpfile();  // unlinked at once: removed when closed
    file.spilling = file.spill != nullptr;
    if (!file.spilling) {  // no temporary file: wait for the file's turn
      changed_.wait(lock, [&] { return cancelled_ || index == head_; });
    }
  }
  if (cancelled_) return;
  // Spilling is never switched back, even once this file is the head: later text in memory would
  // be written ahead of the spilled text.
  if (file.spilling) {
    // Only this file's worker touches its temporary file until it is done.
    std::FILE* spill = file.spill;
    lock.unlock();
    const bool written = std::fwrite(text.data(), 1, text.size(), spill) == text.size();
    if (!written) {
      lock.lock();
      // A short write leaves a gap in the output, so the whole run stops.
      spillFailed_ = cancelled_ = true;
      changed_.notify_all();
    }
    return;
  }
  file.held += text.size();
  file.pieces.push_back(std::move(text));
  changed_.notify_all();
}

bool OrderedOutput::SpillFailed() const {
  const std::lock_guard lock(mutex_);
  return spillFailed_;
}

bool OrderedOutput::WriteSpill(File& file, const std::function<bool(std::string_view)>& write) {
  std::FILE* spill = file.spill;
  file.spill = nullptr;
  // Switching a stream from writing to reading needs a flush or seek in between; the flush also
  // brings out write errors still buffered.
  bool ok = std::fflush(spill) == 0 && std::fseek(spill, 0, SEEK_SET) == 0;
  std::string buffer(1 << 16, '\0');
  while (ok) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), spill);
    if (got == 0) {
      ok = std::ferror(spill) == 0;
      break;
    }
    if (!write(std::string_view(buffer.data(), got))) {
      std::fclose(spill);
      return false;
    }
  }
  std::fclose(spill);
  // Sets the flag for temporary file errors only; a failed `write` returned above without it.
  if (!ok) {
    const std::lock_guard lock(mutex_);
    spillFailed_ = true;
  }
  return ok;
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
    // Memory goes first, as its pieces are older than anything spilled.
    if (!file.pieces.empty()) {
      std::string piece = std::move(file.pieces.front());
      file.pieces.pop_front();
      file.held -= piece.size();
      changed_.notify_all();
      lock.unlock();
      // Runs unlocked, so workers can keep pushing during slow output.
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
    // Reached only with the file done and its pieces drained, so its worker no longer touches the
    // spill.
    if (file.spill != nullptr && !WriteSpill(file, write)) {
      lock.lock();
      cancelled_ = true;
      changed_.notify_all();
      return false;
    }
    finished(index);
    lock.lock();
    // Lets a worker waiting in Push for its turn go on.
    ++head_;
    changed_.notify_all();
  }
  return true;
}
