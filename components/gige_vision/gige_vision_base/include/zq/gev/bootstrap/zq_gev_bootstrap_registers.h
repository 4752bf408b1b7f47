/*
 * Describes a register space as macro lists that produce nothing until a caller passes in its own
 * macro X, which receives each entry and decides what to make of it. SGEVBootstrap passes one that
 * turns an entry into an address constant and a name constant, dropping length and access. The
 * repeat macros supply the index tokens for the stream channel and action group lists. Expanded in
 * address order, the lists join without gap or overlap, each entry starting where the one before
 * ends, so a changed length moves the neighbour or a reserved range. Their entries add up to 36 +
 * 3 * 18 + 38 + 512 * 11 + 3 + 128 * 3 = 6147, the value of sRegisterCount.
 */
#pragma once
// The GigE Vision bootstrap register space 0x0000-0x9FFF as X-macro lists, so
// that the constants and the register map come from one source. Data only.
//
// Every list calls X(name, address, length, access) once per register or
// reserved range, in ascending address order; access is RO, WO or RW.

// Repeats M(n) for the decimal tokens n of a range, without leading zeros
// (the register names carry the index as written: StreamChannel17...).
// Left as written: clang-format does not settle on these continuation lines.
// clang-format off
#define ZQ_GEV_REPEAT_DIGITS(M, p) \
  M(p##0) M(p##1) M(p##2) M(p##3) M(p##4) M(p##5) M(p##6) M(p##7) M(p##8) M(p##9)
// Builds three-digit tokens in two steps: h##0 is pasted here, and ZQ_GEV_REPEAT_DIGITS then
// pastes the last digit. With h = 3 the first call gets the prefix 30 and yields M(300) to M(309),
// the last gets 39 and ends at M(399). The argument h must be a literal digit from 1 to 9, since
// ## joins the token as written and does not expand a macro or evaluate an expression. A 0 would
// give tokens such as 010, which the address arithmetic would read as octal 8, and names with
// leading zeros.
#define ZQ_GEV_REPEAT_HUNDRED(M, h)                                                      \
  ZQ_GEV_REPEAT_DIGITS(M, h##0) ZQ_GEV_REPEAT_DIGITS(M, h##1)                            \
  ZQ_GEV_REPEAT_DIGITS(M, h##2) ZQ_GEV_REPEAT_DIGITS(M, h##3)                            \
  ZQ_GEV_REPEAT_DIGITS(M, h##4) ZQ_GEV_REPEAT_DIGITS(M, h##5)                            \
  ZQ_GEV_REPEAT_DIGITS(M, h##6) ZQ_GEV_REPEAT_DIGITS(M, h##7)                            \
  ZQ_GEV_REPEAT_DIGITS(M, h##8) ZQ_GEV_REPEAT_DIGITS(M, h##9)
// The first call leaves the prefix empty, which pastes to the plain tokens 0 to 9. A prefix of 0
// would give 00 to 09 instead: the names would change to StreamChannel00 and so on, and 08 and 09
// would not compile in the address expressions, as they are invalid octal numbers. The remaining
// calls add the tens, so prefix 4 yields 40 to 49. This is also why the range is not made with
// ZQ_GEV_REPEAT_HUNDRED, whose prefix digit cannot be left out: an empty h would still paste the
// tens digit 0 in its first call.
#define ZQ_GEV_REPEAT_0_TO_99(M)                                                   \
  ZQ_GEV_REPEAT_DIGITS(M, ) ZQ_GEV_REPEAT_DIGITS(M, 1) ZQ_GEV_REPEAT_DIGITS(M, 2) \
  ZQ_GEV_REPEAT_DIGITS(M, 3) ZQ_GEV_REPEAT_DIGITS(M, 4) ZQ_GEV_REPEAT_DIGITS(M, 5) \
  ZQ_GEV_REPEAT_DIGITS(M, 6) ZQ_GEV_REPEAT_DIGITS(M, 7) ZQ_GEV_REPEAT_DIGITS(M, 8) \
  ZQ_GEV_REPEAT_DIGITS(M, 9)
// Makes 100 + 20 + 8 = 128 calls. The last eight are written out because a further
// ZQ_GEV_REPEAT_DIGITS with prefix 12 would run on to 129. The end matters for the layout: action
// group 127 starts at 0x9800 + 0x10 * 127 = 0x9FF0 and its 16 bytes end at 0xA000, exactly the end
// of the bootstrap space, so a group 128 would lie outside it. Each call adds three entries to the
// register count.
#define ZQ_GEV_REPEAT_0_TO_127(M)                                          \
  ZQ_GEV_REPEAT_0_TO_99(M) ZQ_GEV_REPEAT_DIGITS(M, 10) ZQ_GEV_REPEAT_DIGITS(M, 11) \
  M(120) M(121) M(122) M(123) M(124) M(125) M(126) M(127)
// Makes 100 + 4 * 100 + 10 + 2 = 512 calls; prefix 50 covers 500 to 509, and the last two are
// written out. Channel 511 starts at 0x0D00 + 0x40 * 511 = 0x8CC0 and ends at 0x8D00, where the
// next list begins. A different range must therefore go with sStreamChannelCount, with
// sRegisterCount (11 entries per channel) and with the addresses behind the channels. M must not
// use ZQ_GEV_REPEAT_DIGITS itself, because the preprocessor does not expand a macro again inside
// its own expansion.
#define ZQ_GEV_REPEAT_0_TO_511(M)                                                        \
  ZQ_GEV_REPEAT_0_TO_99(M) ZQ_GEV_REPEAT_HUNDRED(M, 1) ZQ_GEV_REPEAT_HUNDRED(M, 2)      \
  ZQ_GEV_REPEAT_HUNDRED(M, 3) ZQ_GEV_REPEAT_HUNDRED(M, 4) ZQ_GEV_REPEAT_DIGITS(M, 50) \
  M(510) M(511)
// clang-format on

// Single entries and network interface 0 up to 0x067F.
#define ZQ_GEV_BOOTSTRAP_SINGLE_LOW(X)                          \
  X(Version, 0x0000, 4, RO)                                     \
  X(DeviceMode, 0x0004, 4, RO)                                  \
  X(NetworkIntf0MACAddressHi, 0x0008, 4, RO)                    \
  X(NetworkIntf0MACAddressLo, 0x000C, 4, RO)                    \
  X(NetworkIntf0Capability, 0x0010, 4, RO)                      \
  X(NetworkIntf0Configuration, 0x0014, 4, RW)                   \
  X(Reserved1, 0x0018, 4, RO)                                   \
  X(Reserved2, 0x001C, 4, RO)                                   \
  X(Reserved3, 0x0020, 4, RO)                                   \
  X(NetworkIntf0CurrentIpAddress, 0x0024, 4, RO)                \
  X(Reserved4, 0x0028, 4, RO)                                   \
  X(Reserved5, 0x002C, 4, RO)                                   \
  X(Reserved6, 0x0030, 4, RO)                                   \
  X(NetworkIntf0CurrentSubnetMask, 0x0034, 4, RO)               \
  X(Reserved7, 0x0038, 4, RO)                                   \
  X(Reserved8, 0x003C, 4, RO)                                   \
  X(Reserved9, 0x0040, 4, RO)                                   \
  X(NetworkIntf0CurrentDefaultGateway, 0x0044, 4, RO)           \
  X(ManufacturerName, 0x0048, 32, RO)                           \
  X(ModelName, 0x0068, 32, RO)                                  \
  X(DeviceVersion, 0x0088, 32, RO)                              \
  X(ManufacturerInfo, 0x00A8, 48, RO)                           \
  X(SerialNumber, 0x00D8, 16, RO)                               \
  X(UserDefinedName, 0x00E8, 16, RO) /* RO on these sensors */  \
  X(Reserved10, 0x00F8, 264, RO)                                \
  X(FirstUrl, 0x0200, 512, RO)                                  \
  X(SecondUrl, 0x0400, 512, RO)                                 \
  X(NumberOfNetworkInterfaces, 0x0600, 4, RO)                   \
  X(Reserved11, 0x0604, 72, RO)                                 \
  X(NetworkIntf0PersistentIpAddress, 0x064C, 4, RW)             \
  X(Reserved12, 0x0650, 12, RO)                                 \
  X(NetworkIntf0PersistentSubnetMask, 0x065C, 4, RW)            \
  X(Reserved13, 0x0660, 12, RO)                                 \
  X(NetworkIntf0PersistentDefaultGateway, 0x066C, 4, RW)        \
  X(LinkSpeed, 0x0670, 4, RO) /* interface 0, without prefix */ \
  X(Reserved14, 0x0674, 12, RO)

// Network interface n = 1..3, 0x80 bytes from 0x0680 + 0x80 * (n - 1).
#define ZQ_GEV_BOOTSTRAP_NETWORK_INTF(X, n, base)                   \
  X(NetworkIntf##n##MACAddressHi, (base) + 0x00, 4, RO)             \
  X(NetworkIntf##n##MACAddressLo, (base) + 0x04, 4, RO)             \
  X(NetworkIntf##n##Capability, (base) + 0x08, 4, RO)               \
  X(NetworkIntf##n##Configuration, (base) + 0x0C, 4, RW)            \
  X(NetworkIntf##n##Reserved1, (base) + 0x10, 12, RO)               \
  X(NetworkIntf##n##CurrentIpAddress, (base) + 0x1C, 4, RO)         \
  X(NetworkIntf##n##Reserved2, (base) + 0x20, 12, RO)               \
  X(NetworkIntf##n##CurrentSubnetMask, (base) + 0x2C, 4, RO)        \
  X(NetworkIntf##n##Reserved3, (base) + 0x30, 12, RO)               \
  X(NetworkIntf##n##CurrentDefaultGateway, (base) + 0x3C, 4, RO)    \
  X(NetworkIntf##n##Reserved4, (base) + 0x40, 12, RO)               \
  X(NetworkIntf##n##PersistentIpAddress, (base) + 0x4C, 4, RW)      \
  X(NetworkIntf##n##Reserved5, (base) + 0x50, 12, RO)               \
  X(NetworkIntf##n##PersistentSubnetMask, (base) + 0x5C, 4, RW)     \
  X(NetworkIntf##n##Reserved6, (base) + 0x60, 12, RO)               \
  X(NetworkIntf##n##PersistentDefaultGateway, (base) + 0x6C, 4, RW) \
  X(NetworkIntf##n##LinkSpeed, (base) + 0x70, 4, RO)                \
  X(NetworkIntf##n##Reserved7, (base) + 0x74, 12, RO)

// From 0x0800 up to the stream channels at 0x0D00.
#define ZQ_GEV_BOOTSTRAP_SINGLE_MIDDLE(X)                 \
  X(Reserved15, 0x0800, 256, RO)                          \
  X(NumberOfMessageChannels, 0x0900, 4, RO)               \
  X(NumberOfStreamChannels, 0x0904, 4, RO)                \
  X(NumberOfActionSignals, 0x0908, 4, RO)                 \
  X(ActionDeviceKey, 0x090C, 4, WO)                       \
  X(NumberOfActiveLinks, 0x0910, 4, RO)                   \
  X(Reserved16, 0x0914, 24, RO)                           \
  X(GVSPCapability, 0x092C, 4, RO)                        \
  X(MessageChannelCapability, 0x0930, 4, RO)              \
  X(GVCPCapability, 0x0934, 4, RO)                        \
  X(HeartbeatTimeoutInMS, 0x0938, 4, RW)                  \
  X(TimestampTickFrequencyHi, 0x093C, 4, RO)              \
  X(TimestampTickFrequencyLo, 0x0940, 4, RO)              \
  X(TimestampControl, 0x0944, 4, WO)                      \
  X(TimestampValueHi, 0x0948, 4, RO)                      \
  X(TimestampValueLo, 0x094C, 4, RO)                      \
  X(DiscoveryAckDelayInMS, 0x0950, 4, RW)                 \
  X(GVCPConfiguration, 0x0954, 4, RW)                     \
  X(PendingTimeoutInMS, 0x0958, 4, RO)                    \
  X(ControlSwitchoverKey, 0x095C, 4, WO)                  \
  X(GVSPConfiguration, 0x0960, 4, RW)                     \
  X(PhysicalLinkConfigurationCapability, 0x0964, 4, RO)   \
  X(PhysicalLinkConfiguration, 0x0968, 4, RW)             \
  X(IEEE1588Status, 0x096C, 4, RO)                        \
  X(ScheduledActionCommandQueueSize, 0x0970, 4, RO)       \
  X(Reserved17, 0x0974, 140, RO)                          \
  X(ControlChannelPrivilege, 0x0A00, 4, RW)               \
  X(PrimaryApplicationPort, 0x0A04, 4, RO)                \
  X(Reserved18, 0x0A08, 12, RO)                           \
  X(PrimaryApplicationIpAddress, 0x0A14, 4, RO)           \
  X(Reserved19, 0x0A18, 232, RO)                          \
  X(MessageChannelPort, 0x0B00, 4, RW)                    \
  X(Reserved20, 0x0B04, 12, RO)                           \
  X(MessageChannelDestinationAddress, 0x0B10, 4, RW)      \
  X(MessageChannelTransmissionTimeoutInMS, 0x0B14, 4, RW) \
  X(MessageChannelRetryCount, 0x0B18, 4, RW)              \
  X(MessageChannelSourcePort, 0x0B1C, 4, RO)              \
  X(Reserved21, 0x0B20, 480, RO)

// Stream channel n = 0..511, 0x40 bytes from 0x0D00 + 0x40 * n.
#define ZQ_GEV_BOOTSTRAP_STREAM_CHANNEL(X, n)                                             \
  X(StreamChannel##n##StreamChannelPort, 0x0D00 + 0x40 * (n) + 0x00, 4, RW)               \
  X(StreamChannel##n##StreamChannelPacketSize, 0x0D00 + 0x40 * (n) + 0x04, 4, RW)         \
  X(StreamChannel##n##StreamChannelPacketDelay, 0x0D00 + 0x40 * (n) + 0x08, 4, RW)        \
  X(StreamChannel##n##Reserved1, 0x0D00 + 0x40 * (n) + 0x0C, 12, RO)                      \
  X(StreamChannel##n##StreamChannelDestinationAddress, 0x0D00 + 0x40 * (n) + 0x18, 4, RW) \
  X(StreamChannel##n##StreamChannelSourcePort, 0x0D00 + 0x40 * (n) + 0x1C, 4, RO)         \
  X(StreamChannel##n##StreamChannelCapability, 0x0D00 + 0x40 * (n) + 0x20, 4, RO)         \
  X(StreamChannel##n##StreamChannelConfiguration, 0x0D00 + 0x40 * (n) + 0x24, 4, RW)      \
  X(StreamChannel##n##StreamChannelZone, 0x0D00 + 0x40 * (n) + 0x28, 4, RO)               \
  X(StreamChannel##n##StreamChannelZoneDirection, 0x0D00 + 0x40 * (n) + 0x2C, 4, RO)      \
  X(StreamChannel##n##Reserved2, 0x0D00 + 0x40 * (n) + 0x30, 16, RO)

// Behind the stream channels, up to the action groups at 0x9800.
#define ZQ_GEV_BOOTSTRAP_SINGLE_HIGH(X) \
  X(Reserved22, 0x8D00, 768, RO)        \
  X(ManifestTable, 0x9000, 512, RO)     \
  X(Reserved23, 0x9200, 1536, RO)

// Action group n = 0..127, 0x10 bytes from 0x9800 + 0x10 * n.
#define ZQ_GEV_BOOTSTRAP_ACTION_GROUP(X, n)                             \
  X(ActionGroup##n##ActionGroupKey, 0x9800 + 0x10 * (n) + 0x00, 4, RW)  \
  X(ActionGroup##n##ActionGroupMask, 0x9800 + 0x10 * (n) + 0x04, 4, RW) \
  X(ActionGroup##n##Reserved, 0x9800 + 0x10 * (n) + 0x08, 8, RO)
