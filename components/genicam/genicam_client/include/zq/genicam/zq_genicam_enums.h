#pragma once
// The enumerations of the GenICam description model: property types of the
// description classes (XML text is converted by entry name) and the kinds a
// node reports. Value types; entry tables are immutable once built.

#include "zq/object/zq_enum_base.h"

namespace zq {

ZQ_ENUM(EGenICamNamespace, Standard = 0, Custom);

#define ZQ_GENICAM_VISIBILITY_ENTRIES(X) \
  X(Beginner = 0)                        \
  X(Expert)                              \
  X(Guru)                                \
  X(Invisible)                           \
  X(Number, .setUnselectable())
ZQ_ENUM_LIST(EGenICamVisibility, ZQ_GENICAM_VISIBILITY_ENTRIES);

ZQ_ENUM(EGenICamAccessMode, RO = 0x01, WO = 0x10, RW = 0x11);
ZQ_ENUM(EGenICamCacheable, NoCache = 0, WriteThrough, WriteAround);
ZQ_ENUM(EGenICamSign, Signed = 0, Unsigned);
ZQ_ENUM(EGenICamEndianess, LittleEndian = 0, BigEndian);
ZQ_ENUM(EGenICamIncMode, NoIncrement = 0, FixedIncrement, ListIncrement);
ZQ_ENUM(EGenICamRepresentation, PureNumber = 0, Linear, Logarithmic, Boolean, HexNumber,
        IPV4Address, MACAddress);
ZQ_ENUM(EGenICamDisplayNotation, Automatic = 0, Fixed, Scientific);
ZQ_ENUM(EGenICamNodeType, Node = 0, Category, Register, Integer, IntReg, Float, FloatReg, String,
        StringReg, Enumeration, EnumEntry, Command, Boolean, SwissKnife, IntSwissKnife, StructReg,
        Port);
ZQ_ENUM(EGenICamInterfaceType, Node = 0, Integer, Float, String, Enumeration, EnumEntry, Command,
        Boolean, Register, Category, Port);

}  // namespace zq
