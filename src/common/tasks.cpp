/*
 * Runs callbacks on other threads in three ways: counted one-off threads, one ordered worker, and
 * one timer thread. Each passes its callback to RunContained, so an exception becomes a log line
 * instead of ending the process. The two queue classes start their thread at the first job and run
 * jobs with their mutex released, so a job may post or schedule more. On shutdown the ordered
 * worker finishes its queue, while the timer queue drops what is still waiting.
 */
#include "common/tasks.h"

#include <exception>

#include "common/log.h"

namespace lumivane {

bool RunContained(const std::string& name, const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    Logf("async panic [%s]: %s", name.c_str(), e.what());
  } catch (...) {
    Logf("async panic [%s]: %s", name.c_str(), "unknown exception");
  }
  return false;
}

TaskGroup::TaskGroup(ThreadStarter starter)
    : state_(std::make_shared<State>()), starter_(std::move(starter)) {
  if (!starter_)
    starter_ = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
}

TaskGroup::~TaskGroup() { WaitIdle(std::chrono::seconds(5)); }

bool TaskGroup::Run(std::string name, std::function<void()> fn) {
  // The task keeps its own reference to the state, since it may outlive the group when the
  // destructor's five-second wait runs out.
  auto state = state_;
  {
    std::lock_guard lock(state->mu);
    // Counted before the thread starts, so WaitIdle cannot see zero while a task is on its way.
    ++state->running;
  }
  // name is moved into the closure before the starter can throw, so the log message needs this
  // copy.
  const std::string label = name;
  try {
    starter_([state, name = std::move(name), fn = std::move(fn)]() mutable {
      RunContained(name, fn);
      // What the task holds goes before the group counts it done: a waiter
      // may free what those captures point to as soon as WaitIdle returns.
      fn = nullptr;
      std::lock_guard lock(state->mu);
      if (--state->running == 0) state->idle.notify_all();
    });
    return true;
  } catch (const std::exception& e) {
    Logf("async panic [%s]: could not start: %s", label.c_str(), e.what());
  }
  std::lock_guard lock(state->mu);
  if (--state->running == 0) state->idle.notify_all();
  return false;
}

bool TaskGroup::WaitIdle(SteadyClock::duration timeout) {
  std::unique_lock lock(state_->mu);
  return state_->idle.wait_for(lock, timeout, [&] { return state_->running == 0; });
}

int TaskGroup::Running() const {
  std::lock_guard lock(state_->mu);
  return state_->running;
}

SerialExecutor::~SerialExecutor() { Shutdown(); }

void SerialExecutor::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (!stopping_) {
      if (!started_) {
        started_ = true;
        worker_ = std::thread([this] { Loop(); });
      }
      jobs_.push_back(std::move(job));
      cv_.notify_one();
      return;
    }
  }
  RunContained("serial_executor", job);
}

bool SerialExecutor::Drain(SteadyClock::duration timeout) {
  std::unique_lock lock(mu_);
  // A job leaves the queue before it runs, so an empty queue alone does not mean it has finished.
  return idle_cv_.wait_for(lock, timeout, [&] { return jobs_.empty() && !busy_; });
}

void SerialExecutor::Shutdown() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    cv_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
}

void SerialExecutor::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    // Stopping ends the loop only once the queue is empty, so jobs posted before Shutdown still
    // run.
    if (jobs_.empty()) {
      if (stopping_) break;
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    RunContained("serial_executor", job);
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_cv_.notify_all();
  }
  idle_cv_.notify_all();
}

TimerQueue::~TimerQueue() { Shutdown(); }

bool TimerQueue::Schedule(std::string name, SteadyClock::duration delay, std::function<void()> fn) {
  std::unique_lock lock(mu_);
  if (stopping_) return false;
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { Loop(); });
    } catch (const std::exception& e) {
      Logf("async panic [%s]: could not start the timer: %s", name.c_str(), e.what());
      lock.unlock();
      fn = nullptr;  // what it holds goes outside the lock
      return false;
    }
  }
  jobs_.emplace(SteadyClock::now() + delay, std::make_pair(std::move(name), std::move(fn)));
  // The worker may be asleep until a later job's time, say an hour away; waking it makes it look
  // at the earliest entry again.
  cv_.notify_one();
  return true;
}

size_t TimerQueue::Pending() const {
  std::lock_guard lock(mu_);
  return jobs_.size();
}

void TimerQueue::Shutdown() {
  decltype(jobs_) dropped;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    dropped.swap(jobs_);
    cv_.notify_one();
  }
  // A job may call Shutdown on its own queue; a thread cannot join itself, and Loop ends after
  // that job.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  // dropped goes here, outside the lock: a job's captures may take locks.
}

void TimerQueue::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (stopping_) return;
    if (jobs_.empty()) {
      cv_.wait(lock);
      continue;
    }
    const auto due = jobs_.begin()->first;
    if (SteadyClock::now() < due) {
      cv_.wait_until(lock, due);
      continue;
    }
    auto job = std::move(jobs_.begin()->second);
    jobs_.erase(jobs_.begin());
    lock.unlock();
    RunContained(job.first, job.second);
    // Captures are released before the lock is taken again, since their destructors may use this
    // queue.
    job.second = nullptr;
    lock.lock();
  }
}

}  // namespace lumivane
