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

// Runs `action` on the session `vi` under its mutex.
template <typename Action>
ViStatus withSession(ViSession vi, Action&& action) {
  const SessionPtr session = table().find(vi);
  if (!session) {
    return IVI_ERROR_INVALID_SESSION_HANDLE;
  }
  const std::lock_guard lock(session->mutex);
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

ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock) {
  return guarded([&]() -> ViStatus {
    if (callerHasLock != nullptr && *callerHasLock != VI_FALSE) {
      return VI_SUCCESS;
    }
    const SessionPtr session = table().find(vi);
    if (!session) {
      return IVI_ERROR_INVALID_SESSION_HANDLE;
    }
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(session->mutex);
    session->released.wait(lock, [&] { return session->disposed || session->depth == 0 || session->owner == self; });
    if (session->disposed) {
      return IVI_ERROR_INVALID_SESSION_HANDLE;
    }
    session->owner = self;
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
    const SessionPtr session = table().find(vi);
    if (!session) {
      return IVI_ERROR_INVALID_SESSION_HANDLE;
    }
    const std::lock_guard lock(session->mutex);
    if (session->depth == 0 || session->owner != std::this_thread::get_id()) {
      return IVI_ERROR_CANNOT_RECOVER;
    }
    if (--session->depth == 0) {
      session->owner = std::thread::id();
      session->released.notify_one();
    }
    if (callerHasLock != nullptr) {
      *callerHasLock = VI_FALSE;
    }
    return VI_SUCCESS;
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
