#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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

// Jobs that run once a delay has passed, all on one thread: a job waiting
// for its time costs an entry in a queue, not a sleeping thread. Jobs run in
// the order of their times and must be short — one that waits for something
// hands its work to a task. A job that throws is logged with its name and
// the queue goes on. The thread starts with the first job.
class TimerQueue {
 public:
  TimerQueue() = default;
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs fn on the queue's thread once delay has passed. After Shutdown (or
  // when no thread can be started) fn is dropped without running, and the
  // result is false.
  bool Schedule(std::string name, SteadyClock::duration delay, std::function<void()> fn);
  // Jobs waiting for their time.
  size_t Pending() const;
  // Drops every job that has not run yet, waits for a running one, and
  // ends the thread. Safe to call more than once.
  void Shutdown();

 private:
  void Loop();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  // By due time; equal times keep their order of scheduling.
  std::multimap<SteadyClock::time_point, std::pair<std::string, std::function<void()>>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace lumivane
