#pragma once
// AMessageBufferArray over the mmsghdr and iovec arrays that sendmmsg takes;
// both are allocated once. Not thread-safe: one owner fills and sends it.

#include <sys/socket.h>
#include <sys/uio.h>

#include "zq/network/zq_message_buffer_array.h"

namespace zq {

class CMessageBufferArrayLinux : public AMessageBufferArray {
 public:
  CMessageBufferArrayLinux(unsigned maxMessages, unsigned maxBuffers);
  ~CMessageBufferArrayLinux() override;

  void clear() override;
  bool addBuffer(void* data, unsigned length) override;
  bool beginMessage(unsigned bufferCount) override;
  void endMessage(bool commit) override;
  unsigned getMessageCount() const override { return mMessageCount; }

  // The headers the batch send fills with the destination and hands on.
  mmsghdr* getMessages() const { return mMessages; }

 private:
  mmsghdr* mMessages;
  iovec* mBuffers;
  unsigned mMessageCount = 0;
  unsigned mBufferCount = 0;
  bool mMessageOpen = false;
};

}  // namespace zq
