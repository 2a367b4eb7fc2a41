/*
 * Runs host lookups on one helper thread that starts on first use: LookUp queues jobs under the
 * mutex, and Serve takes them in order, resolves each with the lock released, then calls its
 * callback with the lock held. Owner and helper share one State through a shared_ptr, so a helper
 * detached during a lookup keeps it alive.
 */
#include "platform/net/resolver.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/net/net.h"

namespace orvan::net {

struct Resolver::State {
  struct Job {
    std::string host;
    Done done;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> jobs;
  bool stopping = false;
  // True only while Serve resolves with the lock released; the destructor joins the thread when
  // this is false and detaches it when true.
  bool busy = false;
  std::thread thread;
};

Resolver::Resolver() : state_(std::make_shared<State>()) {}

Resolver::~Resolver() {
  bool idle;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->jobs.clear();
    idle = !state_->busy;
  }
  state_->changed.notify_all();
  if (!state_->thread.joinable()) return;
  // A helper inside the system's resolver keeps the state alive and leaves
  // as soon as its lookup returns.
  if (idle) {
    state_->thread.join();
  } else {
    state_->thread.detach();
  }
}

bool Resolver::LookUp(std::string host, Done done) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return false;
  if (!state_->thread.joinable()) {
    try {
      // Started on the first lookup; the lambda holds its own copy of the State pointer.
      state_->thread = std::thread([state = state_] { Serve(state); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  state_->jobs.push_back(State::Job{std::move(host), std::move(done)});
  state_->changed.notify_one();
  return true;
}

void Resolver::Serve(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->changed.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
    if (state->stopping) return;
    State::Job job = std::move(state->jobs.front());
    state->jobs.pop_front();
    state->busy = true;
    lock.unlock();
    std::optional<std::uint32_t> address;
    try {
      address = ResolveIpv4(job.host);
    } catch (...) {
      address.reset();
    }
    lock.lock();
    state->busy = false;
    // A destructor that ran during this lookup has already detached the thread, so the answer is
    // dropped.
    if (state->stopping) return;
    // Delivered under the lock, so no answer arrives once the owner is gone.
    try {
      job.done(address);
    } catch (...) {
    }
  }
}

}  // namespace orvan::net
