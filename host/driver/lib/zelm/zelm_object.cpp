/*
 * Keeps a tagged value and the subtree it owns: creation, deep copy, release, checked access,
 * comparison and printing. Copy assignment (except string to string) and setType build the new
 * value in a temporary and pass it to adopt, which takes it over and releases the old payload
 * last. Copying, comparing and printing keep pending work in a vector instead of the call stack.
 * An array without elements may have a null container, while an object has a container even when
 * empty.
 */
#include "zelm/zelm_object.h"

#include <bit>
#include <cmath>
#include <iterator>
#include <ostream>
#include <utility>
#include <vector>

namespace zelm {

BadAccess::BadAccess(std::int32_t have, std::int32_t wanted)
    : message("cannot use '" + Object::typeName(have) + "' type as a '" + Object::typeName(wanted) + "'") {}

BadAccess::BadAccess(unsigned index, unsigned length)
    : message("no element '" + std::to_string(index) + "' in array of length " + std::to_string(length)) {}

BadAccess::BadAccess(const std::string& key) : message("no member '" + key + "' in object") {}

std::string Object::typeName(std::int32_t type) {
  switch (type) {
    case INTEGER: return "integer";
    case BOOLEAN: return "boolean";
    case REAL: return "real";
    case STRING: return "string";
    case ARRAY: return "array";
    case OBJECT: return "object";
    default: return "undefined";
  }
}

namespace {

std::string* copyOf(const std::string& text) { return detail::makeString(text.data(), text.size(), false); }

}  // namespace

Object::Object(const std::string& text) : type_(STRING), payload_{.string = copyOf(text)} {}

Object::Object(std::string&& text) : type_(STRING), payload_{.string = detail::takeString(std::move(text))} {}

Object::Object(const char* text)
    : type_(STRING), payload_{.string = detail::makeString(text, std::char_traits<char>::length(text), false)} {}

Object::Object(const Object& other) : Object() {
  Object copy;
  copy.copyTree(other);
  adopt(copy);
}

Object& Object::operator=(const Object& other) {
  if (this == &other) return *this;
  if (type_ == STRING && other.type_ == STRING) {
    *payload_.string = *other.payload_.string;
    return *this;
  }
  // The copy is complete before the old payload goes, so the source may be
  // one of this value's own descendants.
  Object copy;
  copy.copyTree(other);
  adopt(copy);
  return *this;
}

Object& Object::operator=(Object&& other) noexcept {
  if (this == &other) return *this;
  // Moving the source out before the old payload goes lets it be a descendant: when an array is
  // assigned its own first element, that element is already undefined when the old array is freed.
  Object taken(std::move(other));
  adopt(taken);
  return *this;
}

// The release comes last, when both values already have their final tags. from ends undefined, so
// its destructor frees nothing and the payload keeps a single owner.
void Object::adopt(Object& from) noexcept {
  std::int32_t oldType = type_;
  Payload oldPayload = payload_;
  type_ = from.type_;
  payload_ = from.payload_;
  from.type_ = UNDEFINED;
  from.payload_.integer = 0;
  release(oldType, oldPayload);
}

namespace {

// Containers nested up to this depth are freed by their own destructors,
// which is fastest; deeper ones go through destroyTree.
constexpr unsigned recursiveReleaseDepth = 64;
thread_local unsigned releaseDepth = 0;

}  // namespace

void Object::release(std::int32_t type, Payload payload) noexcept {
  if (type == STRING) {
    detail::dropString(payload.string);
  } else if (isContainer(type) && payload.pointer != nullptr) {
    // With 100 arrays nested in each other, the outer 64 are freed by nested destructors; the 65th
    // finds the counter at 64 and goes to destroyTree with all below it. This path returns before
    // the increment, so the counter stays balanced.
    if (releaseDepth >= recursiveReleaseDepth) {
      destroyTree(type, payload.pointer);
      return;
    }
    ++releaseDepth;
    if (type == ARRAY) {
      dispose(payload.array);
    } else {
      dispose(payload.object);
    }
    --releaseDepth;
  }
}

namespace {

// The last child of a container, after dropping every trailing child that
// holds no container; null once the container is empty.
Object* lastContainerChild(std::int32_t type, void* container) noexcept {
  if (type == Object::ARRAY) {
    auto* array = static_cast<Object::Array*>(container);
    while (!array->empty()) {
      Object& last = array->back();
      // An array is returned only when it has elements: an empty one may have a null container,
      // which the walk could not enter. Whatever is popped here has no children, so its destructor
      // goes no deeper.
      if ((last.type() == Object::ARRAY && !last.elements().empty()) || last.type() == Object::OBJECT) return &last;
      array->pop_back();
    }
  } else {
    auto* members = static_cast<Object::Members*>(container);
    while (!members->empty()) {
      auto last = std::prev(members->end());
      const Object& value = last->second;
      if ((value.type() == Object::ARRAY && !value.elements().empty()) || value.type() == Object::OBJECT)
        return &last->second;
      members->erase(last);
    }
  }
  return nullptr;
}

Object* lastChild(std::int32_t type, void* container) noexcept {
  if (type == Object::ARRAY) return &static_cast<Object::Array*>(container)->back();
  return &std::prev(static_cast<Object::Members*>(container)->end())->second;
}

void dropLastChild(std::int32_t type, void* container) noexcept {
  if (type == Object::ARRAY) {
    static_cast<Object::Array*>(container)->pop_back();
  } else {
    auto* members = static_cast<Object::Members*>(container);
    members->erase(std::prev(members->end()));
  }
}

}  // namespace

// Frees a container tree without recursion and without allocating: while a
// container's last child holds a container, that child's slot is reused to
// remember the way back up (the parent container and its tag), and the walk
// continues in the child's container. Empty containers are deleted on the
// way back up.
void Object::destroyTree(std::int32_t type, void* container) noexcept {
  std::int32_t currentType = type;
  void* current = container;
  std::int32_t upType = UNDEFINED;
  void* up = nullptr;
  for (;;) {
    Object* child = lastContainerChild(currentType, current);
    if (child != nullptr) {
      std::int32_t childType = child->type_;
      void* childContainer = child->payload_.pointer;
      // The child's own tag and container were saved first, so its slot can hold the way up. The
      // link stored in the root container is null, which later ends the walk.
      child->type_ = upType;
      child->payload_.pointer = up;
      upType = currentType;
      up = current;
      currentType = childType;
      current = childContainer;
      continue;
    }
    // current is empty here, so its destructor meets no children. For [1, [2]] the inner array
    // drops 2 and goes first, then the outer one drops its link slot and 1 and goes.
    if (currentType == ARRAY) {
      dispose(static_cast<Array*>(current));
    } else {
      dispose(static_cast<Members*>(current));
    }
    if (up == nullptr) return;
    current = up;
    currentType = upType;
    Object* link = lastChild(currentType, current);
    up = link->payload_.pointer;
    upType = link->type_;
    // The link must be cleared before its slot is dropped: with the tag still set, the destructor
    // would release the container above current while the walk still needs it.
    link->type_ = UNDEFINED;
    link->payload_.integer = 0;
    dropLastChild(currentType, current);
  }
}

namespace {

// Gives an empty container of the source's kind, or the source's scalar or
// string, to a fresh (undefined) target. Returns whether children follow.
struct CopyStep {
  const Object* source;
  Object* target;
};

}  // namespace

void Object::copyTree(const Object& source) {
  // this is undefined here and owns whatever is built, so a failure part way
  // leaves nothing behind once the caller's temporary goes.
  auto shallow = [](Object& target, const Object& from, std::vector<CopyStep>& work) {
    switch (from.type_) {
      case STRING: target.payload_.string = copyOf(*from.payload_.string); break;
      case ARRAY:
        target.payload_.array = nullptr;
        if (!from.elements().empty()) {
          target.payload_.array = create<Array>();
          work.push_back({&from, &target});
        }
        break;
      case OBJECT:
        target.payload_.object = create<Members>();
        work.push_back({&from, &target});
        break;
      default: target.payload_ = from.payload_; break;
    }
    target.type_ = from.type_;
  };
  std::vector<CopyStep> work;
  shallow(*this, source, work);
  while (!work.empty()) {
    CopyStep step = work.back();
    work.pop_back();
    if (step.source->type_ == ARRAY) {
      Array& to = *step.target->payload_.array;
      for (const Object& from : *step.source->payload_.array) {
        // work keeps pointers to elements of this array while it grows. A deque leaves them valid
        // when appending at the end; a vector could move its elements.
        to.emplace_back();
        shallow(to.back(), from, work);
      }
    } else {
      Members& to = *step.target->payload_.object;
      for (const auto& [key, from] : *step.source->payload_.object) {
        // The source is walked in key order, so each new key belongs at the end and the hint saves
        // the search. Map nodes stay in place, so the pointers in work stay valid.
        auto at = to.emplace_hint(to.end(), key, Object());
        shallow(at->second, from, work);
      }
    }
  }
}

// An equal tag returns early and keeps the content. Otherwise fresh starts with an integer payload
// of 0, which serves as zero for the scalar tags and as the null container of an array.
bool Object::setType(std::int32_t type) {
  if (type == type_) return false;
  Object fresh;
  switch (type) {
    case STRING: fresh.payload_.string = detail::makeString("", 0, false); break;
    case ARRAY: break;  // no container until the first element
    case OBJECT: fresh.payload_.object = create<Members>(); break;
    default: break;
  }
  fresh.type_ = type;
  adopt(fresh);
  return true;
}

void Object::throwConversion(std::int32_t have, std::int32_t wanted) { throw BadConversion(have, wanted); }

void Object::throwAccess(std::int32_t have, std::int32_t wanted) { throw BadAccess(have, wanted); }

const Object::Array& Object::emptyArray() noexcept {
  static const Array empty;
  return empty;
}

std::string Object::asString() const { return stringValue(); }

unsigned Object::size() const { return static_cast<unsigned>(elements().size()); }

// A value of another type is discarded and becomes an array, where element would throw. Growth
// adds undefined elements at the end. Zero on an array without a container leaves it without one.
unsigned Object::resize(unsigned n) {
  if (type_ != ARRAY) setType(ARRAY);
  if (n == 0 && payload_.array == nullptr) return n;
  arrayForAppend().resize(n);
  return n;
}

Object& Object::element(unsigned i) {
  if (type_ == UNDEFINED) setType(ARRAY);
  if (type_ != ARRAY) throw BadAccess(type_, ARRAY);
  Array& array = arrayForAppend();
  // Widened before adding, so that with a 64-bit size_t the index 4294967295 gives 4294967296 and
  // not 0. element(3) on an empty array makes four undefined elements and returns the last.
  std::size_t wanted = static_cast<std::size_t>(i) + 1;
  if (array.size() < wanted) array.resize(wanted);
  return array[i];
}

const Object& Object::at(unsigned i) const {
  const Array& array = elements();
  if (i >= array.size()) throw BadAccess(i, static_cast<unsigned>(array.size()));
  return array[i];
}

Object& Object::member(const std::string& key) {
  if (type_ == UNDEFINED) setType(OBJECT);
  if (type_ != OBJECT) throw BadAccess(type_, OBJECT);
  return (*payload_.object)[key];
}

const Object& Object::get(const char* key) const {
  const Members& members = this->members();
  auto found = members.find(std::string_view(key));
  if (found == members.end()) throw BadAccess(std::string(key));
  return found->second;
}

Object::Members::iterator Object::insert(const std::string& key, const Object& value) {
  if (type_ == UNDEFINED) setType(OBJECT);
  if (type_ != OBJECT) throw BadAccess(type_, OBJECT);
  Members& members = *payload_.object;
  // lower_bound finds the key or the place before which it belongs. With keys a and c, inserting b
  // yields the iterator to c, which then serves as the hint. An existing key keeps its old value,
  // and the new one is ignored.
  auto found = members.lower_bound(key);
  if (found != members.end() && found->first == key) return found;
  return members.emplace_hint(found, key, value);
}

void Object::makeEmptyArray() noexcept {
  // The old value (which may be a deep subtree) goes with the temporary,
  // whose release does not recurse without bound.
  Object old;
  old.type_ = type_;
  old.payload_ = payload_;
  type_ = ARRAY;
  payload_.pointer = nullptr;
}

void Object::setString(std::string&& text) {
  if (type_ == STRING) {
    *payload_.string = std::move(text);
    return;
  }
  Object fresh(std::move(text));
  adopt(fresh);
}

// bits carries the value in raw form: for REAL, 0x3FF0000000000000 becomes 1.0, and for BOOLEAN
// any nonzero value becomes true. setScalar comes here only when the old value owns storage that
// must be released.
void Object::replaceByScalar(std::int32_t type, std::int64_t bits) noexcept {
  Object fresh;
  fresh.type_ = type;
  fresh.payload_ = scalarPayload(type, bits);
  adopt(fresh);
}

namespace {

// Containers are compared by element count only; operator== queues their children. Types must
// match, so integer 1 differs from real 1.0.
bool shallowEqual(const Object& a, const Object& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Object::INTEGER: return a.asInteger() == b.asInteger();
    case Object::BOOLEAN: return a.asBoolean() == b.asBoolean();
    case Object::REAL: {
      double x = a.asReal();
      double y = b.asReal();
      // NaN counts as equal to NaN here, so a value that holds one still equals its own copy.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Object::STRING: return a.stringValue() == b.stringValue();
    case Object::ARRAY: return a.elements().size() == b.elements().size();
    case Object::OBJECT: return a.members().size() == b.members().size();
    default: return true;
  }
}

}  // namespace

bool Object::operator==(const Object& other) const {
  std::vector<std::pair<const Object*, const Object*>> work;
  work.emplace_back(this, &other);
  while (!work.empty()) {
    auto [a, b] = work.back();
    work.pop_back();
    if (!shallowEqual(*a, *b)) return false;
    if (a->type_ == ARRAY) {
      auto y = b->elements().begin();
      // shallowEqual has already found equal counts, so y cannot run past the end.
      for (const Object& x : a->elements()) work.emplace_back(&x, &*y++);
    } else if (a->type_ == OBJECT) {
      auto y = b->payload_.object->begin();
      for (const auto& [key, x] : *a->payload_.object) {
        // Both maps are sorted by the same order, so equal key sets line up step by step: {a, b}
        // against {a, c} fails at the second pair.
        if (key != y->first) return false;
        work.emplace_back(&x, &y->second);
        ++y;
      }
    }
  }
  return true;
}

namespace {

// One open container while printing.
struct PrintFrame {
  const Object* container;
  // Only the iterator that fits the container's type is used; the other stays default-constructed
  // and must not be compared.
  Object::Array::const_iterator element;
  Object::Members::const_iterator member;
  bool first;
};

}  // namespace

std::ostream& operator<<(std::ostream& stream, const Object& value) {
  std::vector<PrintFrame> open;
  // Writes a scalar, or the opening of a container and remembers it.
  auto write = [&](const Object& item) {
    switch (item.type()) {
      case Object::INTEGER: stream << item.asInteger(); break;
      case Object::BOOLEAN: stream << (item.asBoolean() ? "true" : "false"); break;
      case Object::REAL: stream << item.asReal(); break;
      case Object::STRING: stream << '"' << item.stringValue() << '"'; break;
      case Object::ARRAY:
        stream << '[';
        open.push_back({&item, item.elements().begin(), {}, true});
        break;
      case Object::OBJECT:
        stream << '{';
        open.push_back({&item, {}, item.members().begin(), true});
        break;
      default: stream << "undefined"; break;
    }
  };
  write(value);
  while (!open.empty()) {
    PrintFrame& top = open.back();
    const Object& container = *top.container;
    bool array = container.type() == Object::ARRAY;
    bool more = array ? top.element != container.elements().end() : top.member != container.members().end();
    if (!more) {
      stream << (array ? ']' : '}');
      open.pop_back();
      continue;
    }
    if (!top.first) stream << ", ";
    top.first = false;
    if (array) {
      const Object& item = *top.element++;
      write(item);  // may grow open; top is not used after this
    } else {
      // The iterator is advanced in the frame before write, since write may push a frame and move
      // this one.
      const auto& [key, item] = *top.member++;
      stream << '"' << key << "\": ";
      write(item);
    }
  }
  return stream;
}

}  // namespace zelm
