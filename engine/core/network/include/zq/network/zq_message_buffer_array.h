#pragma once
// A batch of outgoing datagrams, each made of caller-owned buffers, that one
// batched send hands to the system. The buffers are referenced, not copied:
// they stay valid until the batch is sent or cleared. Not thread-safe.

namespace zq {

class AMessageBufferArray {
 public:
  AMessageBufferArray(unsigned maxMessages, unsigned maxBuffers)
      : mMaxMessages(maxMessages), mMaxBuffers(maxBuffers) {}
  virtual ~AMessageBufferArray() = default;
  AMessageBufferArray(const AMessageBufferArray&) = delete;
  AMessageBufferArray& operator=(const AMessageBufferArray&) = delete;

  // No messages, no buffers used, no message open.
  virtual void clear() = 0;
  // Appends to the open message; false without one or when every buffer is used.
  virtual bool addBuffer(void* data, unsigned length) = 0;
  // false when a message is open, fewer than bufferCount buffers are left or
  // the message capacity is used up. bufferCount checks room, it is no limit.
  virtual bool beginMessage(unsigned bufferCount) = 0;
  // The message counts only when committed; its buffers stay used until clear.
  virtual void endMessage(bool commit) = 0;
  virtual unsigned getMessageCount() const = 0;

  unsigned getMaxMessages() const { return mMaxMessages; }
  unsigned getMaxBuffers() const { return mMaxBuffers; }

 private:
  unsigned mMaxMessages;
  unsigned mMaxBuffers;
};

}  // namespace zq
