#pragma once
// A batch of datagrams as Winsock buffer descriptors: one WSABUF per caller buffer, messages
// as runs of them. Not thread-safe.

#include <vector>

#include "zq/network/zq_message_buffer_array.h"
#include "zq_windows_system.h"

namespace zq {

class CMessageBufferArrayWindows : public AMessageBufferArray {
 public:
  struct SMessage {
    WSABUF* mBuffers = nullptr;
    unsigned mBufferCount = 0;
  };

  CMessageBufferArrayWindows(unsigned maxMessages, unsigned maxBuffers);

  void clear() override;
  bool addBuffer(void* data, unsigned length) override;
  bool beginMessage(unsigned bufferCount) override;
  void endMessage(bool commit) override;
  unsigned getMessageCount() const override { return mMessageCount; }

  const SMessage& getMessage(unsigned index) const { return mMessages[index]; }

 private:
  std::vector<SMessage> mMessages;
  std::vector<WSABUF> mBuffers;
  unsigned mMessageCount = 0;
  unsigned mBuffersUsed = 0;
  bool mMessageOpen = false;
  SMessage mOpen;
};

}  // namespace zq
