/*
 * Holds what a register element says until the client nodes are built from it. The common part,
 * meaning address, length, port, access and caching, sits in CGenICamRegisterDesc, and the derived
 * classes add how the bytes are to be interpreted. Member defaults stand for elements the document
 * leaves out. Members such as mpLength and mpPort carry the names of other nodes, which can be
 * resolved only once the node map is filled.
 */
#pragma once
// Description classes of the register elements (Register, IntReg,
// MaskedIntReg, FloatReg, StringReg, StructReg with its StructEntry
// children, and a register's pIndex). Not thread-safe, like every
// description.

#include <string>
#include <vector>

#include "camera_description/zq_genicam_node_desc.h"

namespace zq {

// Held by value inside CGenICamRegisterDesc, so a register has room for one index and nothing has
// to be deleted.
class CGenICamRegisterIndexDesc : public CObject {
  ZQ_DECLARE_CLASS(CGenICamRegisterIndexDesc, CObject)
 public:
  long long mOffset = 0;
  std::string mpOffset;
};

class CGenICamRegisterDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamRegisterDesc, CGenICamNodeDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;
  // Several Address elements add up.
  bool addAddress(const long long& address);
  // The parser saw pIndex or an inline formula: the plain Address is not the address.
  void markAddressComputed() { mAddressComputed = true; }
  // A pAddress counts as computed without any call to markAddressComputed, as its name alone shows
  // it. While this returns true, mAddress by itself is not the register's full address.
  bool isAddressComputed() const { return mAddressComputed || !mpAddress.empty(); }

  // A running sum filled through addAddress; assigning to it directly would drop earlier parts.
  long long mAddress = 0;
  long long mLength = 0;
  std::string mpLength;
  // Registers are read-only unless the document says otherwise, while the inherited
  // mImposedAccessMode starts as RW.
  EGenICamAccessMode mAccessMode = EGenICamAccessMode::RO;
  std::string mpPort;
  EGenICamCacheable mCachable = EGenICamCacheable::NoCache;
  unsigned long long mPollingTime = 0;
  std::string mpAddress;
  // Only the index's offsets are kept here; that an index was present at all is recorded through
  // markAddressComputed.
  CGenICamRegisterIndexDesc mpIndex;
  // A list, because one register may name several invalidators.
  std::vector<std::string> mpInvalidator;

 private:
  bool mAddressComputed = false;
};

class CGenICamIntRegDesc : public CGenICamRegisterDesc {
  ZQ_DECLARE_CLASS(CGenICamIntRegDesc, CGenICamRegisterDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  EGenICamSign mSign = EGenICamSign::Signed;
  EGenICamEndianess mEndianess = EGenICamEndianess::BigEndian;
  EGenICamRepresentation mRepresentation = EGenICamRepresentation::PureNumber;
};

class CGenICamMaskedIntRegDesc : public CGenICamRegisterDesc {
  ZQ_DECLARE_CLASS(CGenICamMaskedIntRegDesc, CGenICamRegisterDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  EGenICamSign mSign = EGenICamSign::Signed;
  EGenICamEndianess mEndianess = EGenICamEndianess::BigEndian;
  // Bit numbers start at 0, so -1 can stand for an element that was not given, here and in the two
  // members below.
  int mBit = -1;
  int mLSB = -1;
  int mMSB = -1;
  EGenICamRepresentation mRepresentation = EGenICamRepresentation::PureNumber;
};

class CGenICamFloatRegDesc : public CGenICamRegisterDesc {
  ZQ_DECLARE_CLASS(CGenICamFloatRegDesc, CGenICamRegisterDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  EGenICamEndianess mEndianess = EGenICamEndianess::BigEndian;
};

class CGenICamStringRegDesc : public CGenICamRegisterDesc {
  ZQ_DECLARE_CLASS(CGenICamStringRegDesc, CGenICamRegisterDesc)
 public:
  int createGenICamNode(CGenICamClientNodeMap& map) const override;
};

// Inherits the base createGenICamNode, so an entry builds no node of its own.
class CGenICamStructEntryDesc : public CGenICamNodeDesc {
  ZQ_DECLARE_CLASS(CGenICamStructEntryDesc, CGenICamNodeDesc)
 public:
  // As in the masked register, -1 is distinct from bit 0.
  int mBit = -1;
  int mLSB = -1;
  int mMSB = -1;
  std::vector<std::string> mpInvalidator;
};

// Never produces a node; the root keeps it apart.
class CGenICamStructRegDesc : public CGenICamRegisterDesc {
  ZQ_DECLARE_CLASS(CGenICamStructRegDesc, CGenICamRegisterDesc)
 public:
  ~CGenICamStructRegDesc() override;
  int createGenICamNode(CGenICamClientNodeMap& map) const override;

  std::string mComment;
  EGenICamSign mSign = EGenICamSign::Signed;
  EGenICamEndianess mEndianess = EGenICamEndianess::BigEndian;
  // Owned elements of class CGenICamStructEntryDesc, deleted by the destructor.
  std::vector<CObject*> mStructEntry;
};

}  // namespace zq
