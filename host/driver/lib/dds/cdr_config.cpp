// Wire form of Time, Message and the configuration request and reply.
#include "dds/cdr_types.h"

namespace ddscdr::detail {

// Time ---------------------------------------------------------------------

std::size_t size(const Time&, std::size_t pos) { return sizeU32(sizeU32(pos)); }

void write(Cdr& cdr, const Time& value) {
  cdr.serialize(value.seconds);
  cdr.serialize(value.nanoseconds);
}

void read(In& in, Time& value) {
  value.seconds = in.u32();
  value.nanoseconds = in.u32();
}

// The pointer is unnamed and never read: it only selects the overload for the type, which is why
// callers pass a null pointer cast to it.
void skip(In& in, const Time*) {
  in.u32();
  in.u32();
}

// Message ------------------------------------------------------------------

std::size_t size(const Message& value, std::size_t pos) {
  // The offset is threaded through every member because padding depends on where a member starts.
  // From 0, a three-letter string takes 4 + 3 + 1 octets and ends at 8; a four-letter one ends at
  // 9, so a 32-bit number after it starts at 12.
  pos = sizeString(value.targetLogicalNodeID, pos);
  pos = sizeString(value.sourceLogicalNodeID, pos);
  pos = sizeString(value.messageBody, pos);
  pos = sizeU32(sizeU32(pos));
  pos = size(value.time, pos);
  // fragmentNumber is aligned to 4, then moreFragments takes a single octet without padding.
  return sizeU32(pos) + 1;
}

void write(Cdr& cdr, const Message& value) {
  // CDR carries no member names or tags, so this order is the format itself; size, read and skip
  // must follow the same one. A string over its bound makes the write fail.
  putString(cdr, value.targetLogicalNodeID, kNodeIdBound);
  putString(cdr, value.sourceLogicalNodeID, kNodeIdBound);
  putString(cdr, value.messageBody, kMessageBodyBound);
  cdr.serialize(value.myReferenceNumber);
  cdr.serialize(value.yourReferenceNumber);
  write(cdr, value.time);
  cdr.serialize(value.fragmentNumber);
  cdr.serialize(static_cast<std::uint8_t>(value.moreFragments ? 1 : 0));
}

void read(In& in, Message& value) {
  in.string(value.targetLogicalNodeID, kNodeIdBound);
  in.string(value.sourceLogicalNodeID, kNodeIdBound);
  in.string(value.messageBody, kMessageBodyBound);
  value.myReferenceNumber = in.u32();
  value.yourReferenceNumber = in.u32();
  read(in, value.time);
  value.fragmentNumber = in.u32();
  value.moreFragments = in.boolean();
}

void skip(In& in, const Message*) {
  // The bounds are the same as in read, so validate refuses an overlong string just as decode
  // does.
  in.skipString(kNodeIdBound);
  in.skipString(kNodeIdBound);
  in.skipString(kMessageBodyBound);
  in.u32();
  in.u32();
  skip(in, static_cast<const Time*>(nullptr));
  in.u32();
  in.boolean();
}

// The key is measured from offset 0 because it travels alone, not at its place inside the full
// message.
std::size_t keySize(const Message& value) { return sizeString(value.targetLogicalNodeID, 0); }
void writeKey(Cdr& cdr, const Message& value) { putString(cdr, value.targetLogicalNodeID, kNodeIdBound); }
// The other members keep whatever they held before.
void readKey(In& in, Message& value) { in.string(value.targetLogicalNodeID, kNodeIdBound); }

// Error and CompressedData ----------------------------------------------------

std::size_t size(const Error& value, std::size_t pos) { return sizeString(value.errorMessage, sizeU32(pos)); }

void write(Cdr& cdr, const Error& value) {
  cdr.serialize(value.errorCode);
  putString(cdr, value.errorMessage, kUnbounded);
}

void read(In& in, Error& value) {
  value.errorCode = in.i32();
  in.string(value.errorMessage, kUnbounded);
}

void skip(In& in, const Error*) {
  in.i32();
  in.skipString(kUnbounded);
}

std::size_t size(const CompressedData& value, std::size_t pos) { return sizeBlock(value.data, sizeU32(pos)); }

void write(Cdr& cdr, const CompressedData& value) {
  cdr.serialize(static_cast<std::uint32_t>(value.uncompressedType));
  putBlock(cdr, value.data, kUnbounded);
}

void read(In& in, CompressedData& value) {
  // The number is cast without a check against the known enumerators, so a value this build
  // doesn't know survives a read and a write.
  value.uncompressedType = static_cast<ConfigurationType>(in.u32());
  in.block(value.data, kUnbounded);
}

void skip(In& in, const CompressedData*) {
  in.u32();
  in.skipBlock<std::uint8_t>(kUnbounded);
}

// ConfigurationValue ----------------------------------------------------------

std::size_t size(const ConfigurationValue& value, std::size_t pos) {
  // The discriminator always comes first, and the branch decides what follows it.
  pos = sizeU32(pos);
  switch (value.branch()) {
    case 1: case 8: return pos + 1;
    // The 64-bit members align to 8: from offset 0 the discriminator ends at 4, padding runs to 8
    // and the value ends at 16.
    case 2: case 3: return aligned(pos, 8) + 8;
    case 4: return sizeString(value.sequenceValue(), pos);
    case 5: return sizeString(value.stringValue(), pos);
    case 6: return sizeString(value.jsonValue(), pos);
    case 7: return size(value.compressedValue(), pos);
    case 9: return size(value.errorValue(), pos);
    default: return pos;
  }
}

void write(Cdr& cdr, const ConfigurationValue& value) {
  // The stored number goes out as it is, while branch() picks the member. size switches on the
  // same branch numbers, so a new branch has to be added to size, write, read and skip together.
  cdr.serialize(value._d());
  switch (value.branch()) {
    case 1: cdr.serialize(static_cast<std::uint8_t>(value.boolValue() ? 1 : 0)); break;
    case 2: cdr.serialize(value.intValue()); break;
    case 3: cdr.serialize(value.floatValue()); break;
    case 4: putString(cdr, value.sequenceValue(), kUnbounded); break;
    case 5: putString(cdr, value.stringValue(), kUnbounded); break;
    case 6: putString(cdr, value.jsonValue(), kUnbounded); break;
    case 7: write(cdr, value.compressedValue()); break;
    case 8: cdr.serialize(static_cast<std::uint8_t>(value.getValue() ? 1 : 0)); break;
    case 9: write(cdr, value.errorValue()); break;
    default: break;  // no branch: the discriminator alone
  }
}

void read(In& in, ConfigurationValue& value) {
  std::uint32_t d = in.u32();
  switch (configurationValueBranch(d)) {
    case 1: value.boolValue(in.boolean()); break;
    // The stream itself handles the padding and byte order of 64-bit values. Reading into a local
    // first means the union takes on the new member only once its read has succeeded.
    case 2: { std::int64_t v; in.cdr.deserialize(v); value.intValue(v); break; }
    case 3: { double v; in.cdr.deserialize(v); value.floatValue(v); break; }
    case 4: { std::string s; in.string(s, kUnbounded); value.sequenceValue(std::move(s)); break; }
    case 5: { std::string s; in.string(s, kUnbounded); value.stringValue(std::move(s)); break; }
    case 6: { std::string s; in.string(s, kUnbounded); value.jsonValue(std::move(s)); break; }
    case 7: { CompressedData c; read(in, c); value.compressedValue(std::move(c)); break; }
    case 8: value.getValue(in.boolean()); break;
    case 9: { Error e; read(in, e); value.errorValue(std::move(e)); break; }
    default: break;
  }
  // The setters above receive only the member's value, so the number from the wire is stored last,
  // to be kept exactly. In the default case it is all that is stored.
  value._d(d);
}

void skip(In& in, const ConfigurationValue*) {
  switch (configurationValueBranch(in.u32())) {
    case 1: case 8: in.boolean(); break;
    // An integer and a double both take 8 octets aligned to 8, so one read passes over either.
    case 2: case 3: { std::int64_t v; in.cdr.deserialize(v); break; }
    case 4: case 5: case 6: in.skipString(kUnbounded); break;
    case 7: skip(in, static_cast<const CompressedData*>(nullptr)); break;
    case 9: skip(in, static_cast<const Error*>(nullptr)); break;
    default: break;
  }
}

// QTLConfiguration -----------------------------------------------------------

namespace {
// These are the fewest octets one element can occupy. They let a count be checked against the data
// left: with 40 octets remaining, 11 strings would need at least 44, so that count is refused.
constexpr std::size_t kMinString = 4;  // a length of 0 (read as "")
constexpr std::size_t kMinUnion = 4;   // a discriminator alone
}  // namespace

std::size_t size(const QTLConfiguration& value, std::size_t pos) {
  pos = sizeString(value.hosts, pos);
  // Each sequence is preceded by its 32-bit element count, which is present even when the sequence
  // is empty.
  pos = sizeU32(pos);
  for (const auto& t : value.targets) pos = sizeString(t, pos);
  pos = sizeU32(pos);
  for (const auto& p : value.path) pos = sizeString(p, pos);
  pos = sizeU32(pos);
  for (const auto& v : value.values) pos = size(v, pos);
  // The last two are sequenceNum and type, the latter sent as a 32-bit number.
  return sizeU32(sizeU32(pos));
}

void write(Cdr& cdr, const QTLConfiguration& value) {
  putString(cdr, value.hosts, kHostsBound);
  putCount(cdr, value.targets.size(), kTargetsBound);
  for (const auto& t : value.targets) putString(cdr, t, kTargetBound);
  putCount(cdr, value.path.size(), kUnbounded);
  for (const auto& p : value.path) putString(cdr, p, kPathBound);
  putCount(cdr, value.values.size(), kUnbounded);
  for (const auto& v : value.values) write(cdr, v);
  cdr.serialize(value.sequenceNum);
  cdr.serialize(static_cast<std::uint32_t>(value.type));
}

void read(In& in, QTLConfiguration& value) {
  in.string(value.hosts, kHostsBound);
  // The count is checked before the resize, so a damaged one fails without first claiming memory
  // for elements that cannot be there.
  value.targets.resize(in.count(kTargetsBound, kMinString));
  for (auto& t : value.targets) in.string(t, kTargetBound);
  value.path.resize(in.count(kUnbounded, kMinString));
  for (auto& p : value.path) in.string(p, kPathBound);
  value.values.resize(in.count(kUnbounded, kMinUnion));
  for (auto& v : value.values) {
    // resize keeps elements from an earlier use of value. Without this reset, an element whose new
    // discriminator has no branch would be read on top of the old one's contents.
    v = ConfigurationValue();
    read(in, v);
  }
  value.sequenceNum = in.u32();
  value.type = static_cast<QTLConfigurationType>(in.u32());
}

void skip(In& in, const QTLConfiguration*) {
  in.skipString(kHostsBound);
  // The count is read once, when the loop starts, and the stream then stands at the first element.
  for (std::uint32_t n = in.count(kTargetsBound, kMinString); n > 0; --n) in.skipString(kTargetBound);
  for (std::uint32_t n = in.count(kUnbounded, kMinString); n > 0; --n) in.skipString(kPathBound);
  for (std::uint32_t n = in.count(kUnbounded, kMinUnion); n > 0; --n) {
    skip(in, static_cast<const ConfigurationValue*>(nullptr));
  }
  in.u32();
  in.u32();
}

std::size_t keySize(const QTLConfiguration& value) { return sizeString(value.hosts, 0); }
void writeKey(Cdr& cdr, const QTLConfiguration& value) { putString(cdr, value.hosts, kHostsBound); }
// hosts is also the first member of the full form, but here nothing follows it and the rest of
// value is untouched.
void readKey(In& in, QTLConfiguration& value) { in.string(value.hosts, kHostsBound); }

}  // namespace ddscdr::detail
