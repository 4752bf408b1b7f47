/*
 * Plays a GVCP device on top of a flat byte array. answer() parses a datagram, reads or writes the
 * array through read() and write(), and returns at most one acknowledge for the peer to send. Both
 * accessors take the mutex themselves, so answer() must not hold it, and a command on several
 * registers is not one atomic step.
 */
#include "zq_gvcp_test_device.h"

namespace zq_test {

namespace {
constexpr unsigned short sInvalidAddress = 0x8003;
}

void CGvcpTestDevice::write(size_t address, const TBytes& bytes) {
  std::lock_guard<std::mutex> lock(mMutex);
  for (size_t i = 0; i < bytes.size() && address + i < mMemory.size(); ++i)
    mMemory[address + i] = bytes[i];
}

TBytes CGvcpTestDevice::read(size_t address, size_t count) const {
  std::lock_guard<std::mutex> lock(mMutex);
  if (address >= mMemory.size()) return {};
  // A read across the end is shortened, which callers detect by size: with 6 bytes of memory,
  // read(4, 4) returns 2.
  if (address + count > mMemory.size()) count = mMemory.size() - address;
  return TBytes(mMemory.begin() + static_cast<long>(address),
                mMemory.begin() + static_cast<long>(address + count));
}

std::vector<CScriptedUdpPeer::SReply> CGvcpTestDevice::answer(const SDatagram& datagram) {
  const SGvcpCommand command = parseGvcpCommand(datagram.mBytes);
  if (!command.mValid || (command.mFlags & 0x01) == 0) return {};
  // The acknowledge code follows its command: 0x0080 is answered with 0x0081.
  const unsigned short answerCode = static_cast<unsigned short>(command.mCommand + 1);
  const TBytes& p = command.mPayload;
  TBytes payload;
  unsigned short status = 0;
  switch (command.mCommand) {
    case 0x0080: {  // READREG
      for (size_t i = 0; i + 4 <= p.size(); i += 4) {
        const TBytes value = read(readBigEndian32(&p[i]), 4);
        if (value.size() != 4) {
          status = sInvalidAddress;
          // Leaves only the loop; values gathered so far are dropped below because status is set.
          break;
        }
        payload.insert(payload.end(), value.begin(), value.end());
      }
      break;
    }
    case 0x0082: {  // WRITEREG
      unsigned short index = 0;
      // Each 8 bytes hold an address and a value, and index ends as the number of pairs written.
      for (size_t i = 0; i + 8 <= p.size(); i += 8, ++index)
        write(readBigEndian32(&p[i]),
              TBytes(p.begin() + static_cast<long>(i + 4), p.begin() + static_cast<long>(i + 8)));
      appendBigEndian16(payload, 0);
      appendBigEndian16(payload, index);
      break;
    }
    case 0x0084: {  // READMEM
      if (p.size() != 8) return {};
      const unsigned address = readBigEndian32(&p[0]);
      // The count sits in the last two of the 8 bytes; bytes 4 and 5 are ignored.
      const unsigned short count = readBigEndian16(&p[6]);
      if (count == 0 || count > 536) {
        status = 0x8002;
        break;
      }
      const TBytes data = read(address, count);
      if (data.size() != count) {
        status = sInvalidAddress;
        break;
      }
      appendBigEndian32(payload, address);
      payload.insert(payload.end(), data.begin(), data.end());
      break;
    }
    case 0x0086: {  // WRITEMEM
      if (p.size() < 4) return {};
      write(readBigEndian32(&p[0]), TBytes(p.begin() + 4, p.end()));
      appendBigEndian16(payload, 0);
      appendBigEndian16(payload, static_cast<unsigned short>(p.size() - 4));
      break;
    }
    default:
      return {};
  }
  if (status != 0) payload.clear();
  // A zero delay makes the peer reply at once, from the socket that received the command.
  return {{makeGvcpAck(status, answerCode, command.mRequestId, payload),
           std::chrono::milliseconds(0), false}};
}

}  // namespace zq_test
