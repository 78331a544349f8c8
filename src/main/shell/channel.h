// The two channel kinds shared between the UI thread and other threads: an
// unbounded multi-producer channel (the job channel) and a one-shot channel
// (the file pickers). Sends never block; receives on the UI thread never
// block. Both ends may be used from any thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace app {

enum class RecvStatus { Message, Empty, Disconnected };

// Unbounded channel. The receiver reports Disconnected once every sender is
// gone and nothing is left to read.
template <class T>
class Channel {
  struct State {
    std::mutex mutex;
    std::deque<T> queue;
    int senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        detach();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Sender& operator=(const Sender& other) {
      if (this != &other) {
        detach();
        state_ = other.state_;
        attach();
      }
      return *this;
    }
    ~Sender() { detach(); }

    // False when the receiver is gone (the message is dropped).
    bool send(T value) const {
      if (!state_) return false;
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      return true;
    }

   private:
    void attach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    void detach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Receiver() { close(); }

    // Message (placed into `out`), Empty, or Disconnected when no sender is
    // left and the queue is drained.
    RecvStatus try_recv(std::optional<T>& out) {
      std::lock_guard lock(state_->mutex);
      if (!state_->queue.empty()) {
        out.emplace(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return RecvStatus::Message;
      }
      return state_->senders > 0 ? RecvStatus::Empty : RecvStatus::Disconnected;
    }

   private:
    // Later sends are dropped instead of queued for no one.
    void close() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

// One-shot channel: the sender sends at most once; a sender destroyed
// without sending closes the channel.
template <class T>
class OneShot {
  struct State {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_alive = true;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    Sender(Sender&&) noexcept = default;
    // The channel this sender leaves is closed, as when it is destroyed.
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { close(); }

    void send(T value) {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->value = std::move(value);
      }
      close();
    }

   private:
    void close() {
      if (!state_) return;
      const auto state = std::move(state_);
      std::lock_guard lock(state->mutex);
      state->sender_alive = false;
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    RecvStatus try_recv(std::optional<T>& out) {
      std::lock_guard lock(state_->mutex);
      if (state_->value) {
        out.emplace(std::move(*state_->value));
        state_->value.reset();
        state_->sender_alive = false;
        return RecvStatus::Message;
      }
      return state_->sender_alive ? RecvStatus::Empty : RecvStatus::Disconnected;
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace app
