#include "platform/ivi/ivi_session.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/ivi/ivi_buffer.h"
#include "platform/ivi/ivi_guard.h"

namespace {

using zrix::ivi::guarded;

struct ErrorRecord {
  ViStatus code = VI_SUCCESS;
  std::string description;
};

// One session. `mutex` guards every member; the session lock itself is the
// owner and depth, waited for on `released`.
struct Session {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;
  unsigned depth = 0;
  bool disposed = false;
  void* data = nullptr;
  ErrorRecord error;
};

using SessionPtr = std::shared_ptr<Session>;

class SessionTable {
 public:
  ViSession add(SessionPtr session) {
    const std::lock_guard lock(mutex_);
    do {
      ++last_;
    } while (last_ == 0 || sessions_.contains(last_));
    sessions_.emplace(last_, std::move(session));
    return last_;
  }

  SessionPtr find(ViSession vi) {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(vi);
    return found == sessions_.end() ? nullptr : found->second;
  }

  SessionPtr remove(ViSession vi) {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(vi);
    if (found == sessions_.end()) {
      return nullptr;
    }
    SessionPtr session = std::move(found->second);
    sessions_.erase(found);
    return session;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<ViSession, SessionPtr> sessions_;
  ViSession last_ = 0;
};

// Never destroyed, so sessions stay usable from other static destructors.
SessionTable& table() {
  static auto* const instance = new SessionTable;
  return *instance;
}

// The error of handle 0, one per thread.
thread_local ErrorRecord threadError;

// The session the calling thread used last, so that the calls one driver
// call makes on a session (lock, data, unlock) find it without the table.
// A kept session that has been disposed since is looked up again.
struct LastSession {
  ViSession vi = 0;
  SessionPtr session;
};
thread_local LastSession lastSession;

// Locks the mutex of session `vi` into `lock` and answers the session, or
// null when there is none (disposed sessions included). The session stays
// the thread's last, which keeps it while the thread waits on it.
Session* lockSession(ViSession vi, std::unique_lock<std::mutex>& lock) {
  if (vi != 0 && lastSession.vi == vi && lastSession.session) {
    Session* kept = lastSession.session.get();
    lock = std::unique_lock(kept->mutex);
    if (!kept->disposed) {
      return kept;
    }
    lock.unlock();
  }
  SessionPtr found = table().find(vi);
  lastSession = found ? LastSession{vi, std::move(found)} : LastSession();
  Session* session = lastSession.session.get();
  if (session == nullptr) {
    return nullptr;
  }
  lock = std::unique_lock(session->mutex);
  if (session->disposed) {  // disposed since the table answered
    lock.unlock();
    return nullptr;
  }
  return session;
}

// As lockSession, once the session's lock is free or the calling thread's
// (the mutex is given up while it waits).
Session* lockSessionWhenFree(ViSession vi, std::unique_lock<std::mutex>& lock) {
  Session* session = lockSession(vi, lock);
  if (session == nullptr) {
    return nullptr;
  }
  const std::thread::id self = std::this_thread::get_id();
  session->released.wait(lock, [&] { return session->disposed || session->depth == 0 || session->owner == self; });
  return session->disposed ? nullptr : session;
}

// Runs `action` on the session `vi` under its mutex.
template <typename Action>
ViStatus withSession(ViSession vi, Action&& action) {
  std::unique_lock<std::mutex> lock;
  Session* session = lockSession(vi, lock);
  if (session == nullptr) {
    return IVI_ERROR_INVALID_SESSION_HANDLE;
  }
  return action(*session);
}

// Runs `action` on the error record of `vi`, the thread's for handle 0.
template <typename Action>
ViStatus withError(ViSession vi, Action&& action) {
  if (vi == 0) {
    return action(threadError);
  }
  return withSession(vi, [&](Session& session) { return action(session.error); });
}

}  // namespace

extern "C" {

ViStatus IviSession_New(ViSession* vi) {
  return guarded([&]() -> ViStatus {
    if (vi == nullptr) {
      return IVI_ERROR_NULL_POINTER;
    }
    *vi = 0;
    *vi = table().add(std::make_shared<Session>());
    return VI_SUCCESS;
  });
}

ViStatus IviSession_Dispose(ViSession vi) {
  return guarded([&]() -> ViStatus {
    const SessionPtr session = table().remove(vi);
    if (!session) {
      return IVI_ERROR_INVALID_SESSION_HANDLE;
    }
    const std::lock_guard lock(session->mutex);
    session->disposed = true;
    session->released.notify_all();
    return VI_SUCCESS;
  });
}

ViStatus IviSession_SetDataPtr(ViSession vi, void* data) {
  return guarded([&]() -> ViStatus {
    return withSession(vi, [&](Session& session) {
      session.data = data;
      return VI_SUCCESS;
    });
  });
}

ViStatus IviSession_GetDataPtr(ViSession vi, void** data) {
  return guarded([&]() -> ViStatus {
    if (data == nullptr) {
      return IVI_ERROR_NULL_POINTER;
    }
    return withSession(vi, [&](Session& session) {
      *data = session.data;
      return VI_SUCCESS;
    });
  });
}

ViStatus IviSession_GetDataPtrLocked(ViSession vi, void** data) {
  return guarded([&]() -> ViStatus {
    if (data == nullptr) {
      return IVI_ERROR_NULL_POINTER;
    }
    std::unique_lock<std::mutex> lock;
    Session* session = lockSessionWhenFree(vi, lock);
    if (session == nullptr) {
      return IVI_ERROR_INVALID_SESSION_HANDLE;
    }
    *data = session->data;
    return VI_SUCCESS;
  });
}

ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock) {
  return guarded([&]() -> ViStatus {
    if (callerHasLock != nullptr && *callerHasLock != VI_FALSE) {
      return VI_SUCCESS;
    }
    std::unique_lock<std::mutex> lock;
    Session* session = lockSessionWhenFree(vi, lock);
    if (session == nullptr) {
      return IVI_ERROR_INVALID_SESSION_HANDLE;
    }
    session->owner = std::this_thread::get_id();
    ++session->depth;
    if (callerHasLock != nullptr) {
      *callerHasLock = VI_TRUE;
    }
    return VI_SUCCESS;
  });
}

ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock) {
  return guarded([&]() -> ViStatus {
    if (callerHasLock != nullptr && *callerHasLock == VI_FALSE) {
      return VI_SUCCESS;
    }
    return withSession(vi, [&](Session& session) -> ViStatus {
      if (session.depth == 0 || session.owner != std::this_thread::get_id()) {
        return IVI_ERROR_CANNOT_RECOVER;
      }
      if (--session.depth == 0) {
        session.owner = std::thread::id();
        session.released.notify_all();  // readers waiting for the lock take none: each must hear it
      }
      if (callerHasLock != nullptr) {
        *callerHasLock = VI_FALSE;
      }
      return VI_SUCCESS;
    });
  });
}

ViStatus IviSession_SetError(ViSession vi, ViStatus code, ViConstString description) {
  return guarded([&]() -> ViStatus {
    std::string text = description == nullptr ? std::string() : std::string(description);
    return withError(vi, [&](ErrorRecord& error) {
      error.code = code;
      error.description = std::move(text);
      return VI_SUCCESS;
    });
  });
}

ViStatus IviSession_GetError(ViSession vi, ViInt32 bufferSize, ViStatus* code, ViChar description[]) {
  return guarded([&]() -> ViStatus {
    if (code == nullptr) {
      return IVI_ERROR_NULL_POINTER;
    }
    return withError(vi, [&](ErrorRecord& error) {
      *code = error.code;
      const ViInt32 result = zrix::ivi::copyToBuffer(error.description, description, bufferSize);
      if (result == 0) {
        error = ErrorRecord();
      }
      return result;
    });
  });
}

ViStatus IviSession_ClearError(ViSession vi) {
  return guarded([&]() -> ViStatus {
    return withError(vi, [](ErrorRecord& error) {
      error = ErrorRecord();
      return VI_SUCCESS;
    });
  });
}

}  // extern "C"
