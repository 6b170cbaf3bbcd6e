// Card delivery: Show and the requests built on it. A request is delivered
// up to three times (a lost connection or a card that never reported itself
// on screen counts as a failed delivery), then waits for its result.

#include "common/log.h"
#include "notifier/notifier_connection.h"
#include "notifier/notifier_daemon.h"

namespace lumivane::notifier {

// An encoding failure returns before anything is written, so the connection is left untouched.
Status NotifierDaemon::writeMsg(Connection& conn, const PipeMsg& msg) {
  auto line = link::EncodePipeLine(msg, link::EncodeRule::kOmitEmpty);
  if (!line) return line.error();
  return conn.Write(*line);
}

// Goes to whichever connection is current, which may not be the one the card was written to, and
// does not wait for a reply.
Status NotifierDaemon::sendDismiss(const std::string& id) {
  auto conn = getConn();
  if (!conn) return Error{"not connected"};
  PipeMsg msg;
  msg.id = id;
  msg.op = "dismiss";
  return writeMsg(*conn, msg);
}

// The indexes follow the order of the signal list. A change on conn_sig and a plain time-out both
// return Ok, since in either case the caller should just carry on.
Status NotifierDaemon::Pause(Duration d, Signal* cancel, Signal* conn_sig) {
  int i = clock_.WaitAny(clock_.Now() + d, {&stopped_, cancel, conn_sig});
  if (i == 0) return Error{"pipe: daemon stopped"};
  if (i == 1) return Error{"pipe: show cancelled"};
  return Ok();
}

// Blocks until the request ends. It is registered in pending_ before the first write, so that an
// answer cannot arrive ahead of its entry; mu_ is held only for the map, not while waiting.
Result<ShowOutcome> NotifierDaemon::Show(Signal* cancel, Duration ready_timeout,
                                         Duration result_timeout,
                                         const std::vector<std::function<void()>>& on_ready,
                                         const PipeMsg& msg) {
  // The waits below take a list of signals, so a caller without a cancel signal gets never_
  // instead of null.
  if (!cancel) cancel = &never_;
  const std::string id = msg.id.value_or("");
  auto req = std::make_shared<pendingReq>();
  {
    std::lock_guard lock(mu_);
    pending_[id] = req;
  }
  // Removes the entry on every return path, but only while it still belongs to this request: a
  // later Show with the same id may have replaced it.
  struct Unregister {
    NotifierDaemon* d;
    const std::string& id;
    std::shared_ptr<pendingReq> req;
    ~Unregister() {
      std::lock_guard lock(d->mu_);
      auto it = d->pending_.find(id);
      if (it != d->pending_.end() && it->second == req) d->pending_.erase(it);
    }
  } unregister{this, id, req};

  // A request that cannot be encoded fails alone; the connection and every
  // other open card stay.
  const auto line = link::EncodePipeLine(msg, link::EncodeRule::kOmitEmpty);
  if (!line) return Error{"pipe: " + line.error().message};

  const ShowRequest r{id, *line, *req, cancel, ready_timeout, result_timeout, on_ready};
  // An empty result means try again; an outcome or an error ends the loop. Each attempt writes the
  // same encoded line under the same id.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (auto done = DeliverOnce(r, attempt)) return std::move(*done);
  }
  return Error{"pipe: delivery failed after 3 attempts"};
}

NotifierDaemon::Attempt NotifierDaemon::DeliverOnce(const ShowRequest& r, int attempt) {
  if (stopped_.IsClosed()) return Error{"pipe: daemon stopped"};
  if (r.cancel->IsClosed()) return Error{"pipe: show cancelled"};

  // Taken before the connection, so a change that happens between the two calls still shows on the
  // signal in hand and cuts the pause short.
  std::shared_ptr<Signal> conn_sig = cycleSignal();
  auto conn = getConn();
  if (!conn) {
    if (auto st = Pause(options_.timings.retry_pause, r.cancel, conn_sig.get()); !st) {
      return st.error();
    }
    conn = getConn();
  }
  if (!conn) {
    // The last attempt gives up before asking for the helper again, so EnsureRunning is called at
    // most twice per Show.
    if (attempt == 3) return Error{"pipe: no helper connection after 3 attempts"};
    supervisor_.EnsureRunning();
    if (auto st = Pause(options_.timings.launch_pause, r.cancel, conn_sig.get()); !st) {
      return st.error();
    }
    return std::nullopt;
  }

  if (auto st = conn->Write(r.line); !st) {
    Logf("[pipe-darwin] show attempt %d write: %s", attempt, st.error().message.c_str());
    {
      std::lock_guard lock(mu_);
      // Another thread may have installed a new connection while the write was failing; only the
      // one that failed may be shut down and cleared.
      if (conn_ == conn) {
        conn->Shutdown();
        conn_.reset();
      }
    }
    if (auto p = Pause(options_.timings.launch_pause, r.cancel, conn_sig.get()); !p) {
      return p.error();
    }
    return std::nullopt;
  }
  return AwaitAnswer(r, conn_sig.get());
}

// Two waits in a row: first for the card to be on screen, then for its result. Only the first can
// ask for another attempt; once the card is ready every path returns a final value, so the
// on_ready callbacks run at most once per Show.
NotifierDaemon::Attempt NotifierDaemon::AwaitAnswer(const ShowRequest& r, Signal* conn_sig) {
  // Wait for the card to be on screen. A ready that arrived together with
  // the end of the connection still counts.
  int got = clock_.WaitAny(clock_.Now() + r.ready_timeout,
                           {&stopped_, r.cancel, &r.req.readyCh, conn_sig});
  if (got == 0) return Error{"pipe: daemon stopped"};
  if (got == 1) return Error{"pipe: show cancelled"};
  if (got != 2) {
    // Lost connection (the pause then ends at once) or ready time-out.
    if (auto st = Pause(options_.timings.retry_pause, r.cancel, conn_sig); !st) {
      return st.error();
    }
    return std::nullopt;
  }
  // WaitAny only reports that the mailbox has a value; this removes it.
  r.req.readyCh.TryTake();
  for (const auto& fn : r.on_ready) {
    if (fn) fn();
  }

  // The result time starts after the callbacks have returned, so a slow callback does not shorten
  // it.
  got = clock_.WaitAny(clock_.Now() + r.result_timeout,
                       {&stopped_, r.cancel, &r.req.resultCh, conn_sig});
  if (got == 0) return Error{"pipe: daemon stopped"};
  if (got == 1) return Error{"pipe: show cancelled"};
  if (got == 2) return ShowOutcome{*r.req.resultCh.TryTake(), NotifyEnd::kAnswered};
  // With the connection gone there is nothing to send a dismiss on. After a time-out the card may
  // still be showing, so that path dismisses it; both report the same outcome.
  if (got == 3) return ShowOutcome{2, NotifyEnd::kNoAnswer};
  (void)sendDismiss(r.id);
  return ShowOutcome{2, NotifyEnd::kNoAnswer};
}

// Returns at once while Show runs as a task. Exit receives a value whether Show succeeds or fails,
// but Ready is filled only if the card appeared, so a caller waiting on Ready alone could wait
// forever.
notifyProcessHandle NotifierDaemon::NotifyHandle(Duration ready_timeout, Duration result_timeout,
                                                 PipeMsg msg) {
  notifyProcessHandle h;
  h.Ready = std::make_shared<Mailbox<bool>>();
  h.Exit = std::make_shared<Mailbox<ShowOutcome>>();
  auto request_cancel = std::make_shared<Signal>();
  // Copied now because msg is moved into the task below, and kill still needs the id.
  const std::string id = msg.id.value_or("");
  tasks_.Run("notify-show", [this, ready = h.Ready, exit = h.Exit, request_cancel, ready_timeout,
                             result_timeout, msg = std::move(msg)] {
    auto r = Show(request_cancel.get(), ready_timeout, result_timeout,
                  {[ready] { ready->TryPut(true); }}, msg);
    if (r) {
      exit->TryPut(*r);
    } else {
      Logf("[pipe-darwin] Show(%s) err: %s", msg.type.value_or("").c_str(),
           r.error().message.c_str());
      // A cancelled request ends here too, even if its card had already been on screen, because
      // Show reports cancelling as an error.
      exit->TryPut(ShowOutcome{-1, NotifyEnd::kUndelivered});
    }
    request_cancel->Close();
  });
  // Show does not dismiss the card when cancelled, so kill does both. The weak pointer lets the
  // handle outlive the daemon, in which case only the signal is closed.
  h.kill = [request_cancel, weak = weak_from_this(), id] {
    request_cancel->Close();
    if (auto d = weak.lock()) (void)d->sendDismiss(id);
  };
  return h;
}

}  // namespace lumivane::notifier
