#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/concurrency.h"

namespace lumivane {

// Fire-and-forget tasks on their own threads, counted so that shutdown can
// wait for them. A task that throws is logged as "async panic [name]: what"
// and ends; the rest of the program goes on.
class TaskGroup {
 public:
  // Gives a task its thread; throws std::system_error when none can be had,
  // as std::thread does. The default starts a detached std::thread.
  using ThreadStarter = std::function<void(std::function<void()>)>;

  explicit TaskGroup(ThreadStarter starter = nullptr);
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Runs fn on a new thread; failures are logged with the name. When no
  // thread can be started the failure is logged, fn is dropped without
  // running (releasing whatever it holds) and the result is false.
  bool Run(std::string name, std::function<void()> fn);

  // Waits until no task runs or the deadline passes. True when idle.
  bool WaitIdle(SteadyClock::duration timeout);

  int Running() const;

 private:
  struct State {
    mutable std::mutex mu;
    std::condition_variable idle;
    int running = 0;
  };
  std::shared_ptr<State> state_;
  ThreadStarter starter_;
};

// Runs fn and contains any exception it throws, logging
// "async panic [name]: what". Returns false when fn threw.
bool RunContained(const std::string& name, const std::function<void()>& fn);

// One worker thread running posted jobs in order. Used for the engine's
// database writes so an update never overtakes its insert and the caller
// never waits on the disk.
class SerialExecutor {
 public:
  SerialExecutor() = default;
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Queues a job. After Shutdown, jobs run on the caller's thread so that
  // nothing is lost.
  void Post(std::function<void()> job);
  // Waits until every job posted so far has run (or the timeout passes).
  bool Drain(SteadyClock::duration timeout);
  // Runs the remaining jobs and stops the worker.
  void Shutdown();

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  bool started_ = false;
  std::thread worker_;
};

}  // namespace lumivane
