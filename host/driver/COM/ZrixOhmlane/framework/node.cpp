/*
 * Builds, walks and takes down the tree of nodes under a driver, and gives each node common error,
 * model and status services. BuildNodeTree links a node, resets it and creates its children from
 * the repeated-capability table, and each child does the same in turn. Initialization and reset
 * run from parent to child, closing from child to parent. A parent holds a reference on each child
 * while the child holds one on its parent and driver, so ReleaseChildren has to break these cycles
 * before the nodes can go.
 */
#include "framework/node.h"

#include <cstdlib>

#include "framework/driver.h"
#include "framework/model_family_table.h"

CNode::~CNode() = default;

void CNode::FinalRelease() {
  if (driver_ != nullptr && parent_ != nullptr) {
    SetDriver(nullptr);
  }
  SetParent(nullptr);
}

void CNode::linkTo(CNode* target) {
  target->AddRef();
  ++target->linkReferences_;
}

void CNode::unlinkFrom(CNode* target) {
  // The count goes down before Release, because Release may destroy the target.
  --target->linkReferences_;
  target->Release();
}

void CNode::SetDriver(CNode* driver) {
  if (driver == driver_) {
    return;
  }
  // The root has itself as driver and takes no reference for that link; a counted one would keep
  // it alive forever. IsDriver is therefore asked before the change for the old link and after it
  // for the new one.
  if (driver_ != nullptr && !IsDriver()) {
    unlinkFrom(driver_);
  }
  driver_ = driver;
  if (driver_ != nullptr && !IsDriver()) {
    linkTo(driver_);
  }
}

void CNode::SetParent(CNode* parent) {
  if (parent == parent_) {
    return;
  }
  if (parent_ != nullptr) {
    unlinkFrom(parent_);
  }
  parent_ = parent;
  if (parent_ != nullptr) {
    linkTo(parent_);
  }
}

bool CNode::InstrumentModelIsSupported() {
  // The initialized check comes first so that the model is not asked for on a node that has none
  // yet.
  return IsInitialized() && ModelFamilyTable::Instance().IsModel(GetInstrumentModel());
}

bool CNode::InstrumentFamilyIs(std::string_view family) {
  return IsInitialized() && ModelIsInFamily(GetInstrumentModel(), family);
}

bool CNode::InstrumentModelIs(std::string_view model) { return IsInitialized() && GetInstrumentModel() == model; }

bool CNode::ModelIsInFamily(std::string_view model, std::string_view family) {
  return ModelFamilyTable::Instance().ModelIsInFamily(model, family);
}

// The base leaves the list as it came in, so the default names stay; an override may add to them
// or replace them.
HRESULT CNode::GetRepCapPhysicalNames(std::string_view, std::vector<std::string>*) { return S_OK; }

HRESULT CNode::Error(uint32_t id, Inserts inserts) {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->Error(id, inserts) : E_UNEXPECTED;
}

HRESULT CNode::ErrorWithDetail(uint32_t id, std::string_view detail, Inserts inserts) {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->ErrorWithDetail(id, detail, inserts) : E_UNEXPECTED;
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, int8_t value) {
  return ReportInvalidValue(method, parameter, static_cast<int32_t>(value));
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, int16_t value) {
  return ReportInvalidValue(method, parameter, static_cast<int32_t>(value));
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, int32_t value) {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->InvalidValue(method, parameter, value, "%d", "") : E_UNEXPECTED;
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, float value) {
  // Widening keeps the float's exact value, so its rounding shows in the message: 0.1f with 15
  // significant digits reads 0.100000001490116.
  return ReportInvalidValue(method, parameter, static_cast<double>(value));
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, double value) {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->InvalidValue(method, parameter, value, "%.15g", "") : E_UNEXPECTED;
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, std::string_view value) {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->InvalidValue(method, parameter, value, "") : E_UNEXPECTED;
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, std::u16string_view value) {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->InvalidValue(method, parameter, value, "") : E_UNEXPECTED;
}

template <typename F>
HRESULT CNode::forEachChild(F&& fn) {
  // The pointers are copied first, so fn may change children_ without upsetting the walk. The copy
  // takes no references: fn must not release a child that is still to be visited.
  std::vector<CNode*> all;
  children_.forEach([&all](const std::string&, const std::vector<CNode*>& array) {
    all.insert(all.end(), array.begin(), array.end());
  });
  for (CNode* child : all) {
    const HRESULT result = fn(child);
    if (FAILED(result)) {
      return result;
    }
  }
  return S_OK;
}

HRESULT CNode::BuildNodeTree(CNode* driver, CNode* parent) {
  // The links come first because CreateRepCapChildren hands driver_ and this node on to the
  // children, and OnReset runs before any new child exists. A null table simply makes no children.
  SetDriver(driver);
  SetParent(parent);
  OnReset();
  const RepCapTableEntry* table = GetRepCapTable();
  for (const RepCapTableEntry* entry = table; entry != nullptr && entry->name != nullptr; ++entry) {
    const HRESULT result = CreateRepCapChildren(*entry);
    if (FAILED(result)) {
      return result;
    }
  }
  return S_OK;
}

HRESULT CNode::CreateRepCapChildren(const RepCapTableEntry& entry) {
  std::vector<std::string> names;
  if (entry.defaultNames != nullptr) {
    for (const char* const* name = entry.defaultNames(); name != nullptr && *name != nullptr && **name != '\0';
         ++name) {
      names.emplace_back(*name);
    }
  }
  // The list already holds the default names here, so the node can keep, extend or replace them.
  const HRESULT listed = GetRepCapPhysicalNames(entry.name, &names);
  if (FAILED(listed)) {
    return listed;
  }
  std::vector<CNode*> array;
  HRESULT result = S_OK;
  for (size_t i = 0; i < names.size() && SUCCEEDED(result); ++i) {
    CNode* child = entry.create ? entry.create() : nullptr;
    if (child == nullptr) {
      result = E_OUTOFMEMORY;
      break;
    }
    // This is the reference the children array holds; create answers an uncounted node.
    child->AddRef();
    // Name and index (from 0) are set before the child builds its own subtree, so its OnReset and
    // its own children can already rely on them.
    child->SetPhysicalName(names[i]);
    child->SetIndex(static_cast<int32_t>(i));
    // The child joins the array before it is built, so a failed build releases it along with the
    // earlier ones.
    array.push_back(child);
    result = child->BuildNodeTree(driver_, this);
  }
  if (FAILED(result)) {
    // What was made goes again, so no half-linked child keeps the driver.
    releaseArray(array);
    return result;
  }
  // The old children go only after the whole new set was built; a failure above leaves them in
  // place.
  if (std::vector<CNode*>* old = children_.find(entry.name)) {
    releaseArray(*old);
  }
  children_.set(entry.name, std::move(array));
  ++childrenGeneration_;
  return S_OK;
}

HRESULT CNode::NotifyInitialized() {
  return forEachChild([](CNode* child) {
    const HRESULT result = child->OnInitialized();
    // A child is initialized before its own children, and the first failure ends the whole walk.
    return FAILED(result) ? result : child->NotifyInitialized();
  });
}

void CNode::NotifyReset() {
  OnReset();
  forEachChild([](CNode* child) {
    child->NotifyReset();
    return S_OK;
  });
}

void CNode::InvalidateCacheEntries() {
  // Entries are marked invalid but stay in the table, so pointers handed out by GetCacheEntry
  // remain usable.
  cache_.forEach([](const std::string&, std::unique_ptr<CCacheEntryBase>& entry) { entry->Invalidate(); });
  forEachChild([](CNode* child) {
    child->InvalidateCacheEntries();
    return S_OK;
  });
}

HRESULT CNode::CloseChildren() {
  return forEachChild([](CNode* child) {
    const HRESULT result = child->CloseChildren();
    // A child's descendants close before the child does. The node the call starts on does not get
    // OnClose here; that is left to its caller.
    return FAILED(result) ? result : child->OnClose();
  });
}

HRESULT CNode::releaseArray(std::vector<CNode*>& children) {
  HRESULT result = S_OK;
  std::vector<CNode*> taken;
  // Emptying the caller's array first means that nothing reached during the release finds these
  // children in it.
  taken.swap(children);
  for (CNode* child : taken) {
    if (SUCCEEDED(result)) {
      result = child->ReleaseChildren();
    } else {
      // After a failure the remaining children still give back their links and the array's
      // reference, and the first failure is the one answered.
      child->SetDriver(nullptr);
      child->SetParent(nullptr);
    }
    child->Release();
  }
  return result;
}

HRESULT CNode::ReleaseChildren() {
  HRESULT result = S_OK;
  // Keeps this node alive while its children give back their references.
  AddRef();
  const RepCapTableEntry* table = GetRepCapTable();
  for (const RepCapTableEntry* entry = table; entry != nullptr && entry->name != nullptr && SUCCEEDED(result);
       ++entry) {
    if (std::vector<CNode*>* array = children_.find(entry->name)) {
      // The array leaves the table before its children are released, so a lookup made meanwhile
      // does not find them.
      std::vector<CNode*> taken = std::move(*array);
      children_.erase(entry->name);
      ++childrenGeneration_;
      result = releaseArray(taken);
    }
  }
  // The node's own links are dropped even when releasing a child failed.
  SetDriver(nullptr);
  SetParent(nullptr);
  Release();
  return result;
}

HRESULT CNode::PollInstrumentErrors() {
  if (!GetQueryInstrumentStatus()) {
    return S_OK;
  }
  IIoSession* session = GetIoSession();
  if (session == nullptr) {
    return ErrorWithDetail(kMessageUnrecoverableFailure, kIoNotAvailable);
  }
  std::string reply;
  if (FAILED(session->Write("*ESR?")) || FAILED(session->Read(&reply))) {
    // Clearing the session after a failed exchange keeps a late reply from being read as the
    // answer to the next query.
    session->Clear();
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->InstrumentErrorDetected("") : E_UNEXPECTED;
  }
  // 0x3C selects bits 2 to 5 of the standard event status register: query, device-dependent,
  // execution and command errors. A reply of "32" (command error) is reported, while "1"
  // (operation complete) is not. Reading the register also clears it in the instrument, so each
  // event is seen once.
  if ((std::strtol(reply.c_str(), nullptr, 10) & 0x3C) != 0) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->InstrumentErrorDetected("") : E_UNEXPECTED;
  }
  return S_OK;
}
