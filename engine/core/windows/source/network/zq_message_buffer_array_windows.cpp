/*
 * Packs the buffers of several datagrams into one flat table of descriptors, each message being a
 * pointer to its first descriptor and a count. beginMessage opens a run, addBuffer extends it and
 * endMessage records it if committed; clear makes the tables reusable.
 */
#include "network/zq_message_buffer_array_windows.h"

namespace zq {

CMessageBufferArrayWindows::CMessageBufferArrayWindows(unsigned maxMessages, unsigned maxBuffers)
    : AMessageBufferArray(maxMessages, maxBuffers), mMessages(maxMessages), mBuffers(maxBuffers) {}

void CMessageBufferArrayWindows::clear() {
  mMessageCount = 0;
  mBuffersUsed = 0;
  mMessageOpen = false;
  mOpen = SMessage();
}

bool CMessageBufferArrayWindows::addBuffer(void* data, unsigned length) {
  if (!mMessageOpen || mBuffersUsed >= mBuffers.size()) return false;
  WSABUF& buffer = mBuffers[mBuffersUsed++];
  buffer.len = length;
  buffer.buf = static_cast<char*>(data);
  ++mOpen.mBufferCount;
  return true;
}

bool CMessageBufferArrayWindows::beginMessage(unsigned bufferCount) {
  // The message table bounds the messages too, so that a committed one always has its entry.
  if (mMessageOpen || mBuffers.size() - mBuffersUsed < bufferCount ||
      mMessageCount >= mMessages.size()) {
    return false;
  }
  // The pointer stays valid because mBuffers gets its full size in the constructor and is never
  // resized.
  mOpen.mBuffers = mBuffers.data() + mBuffersUsed;
  mOpen.mBufferCount = 0;
  mMessageOpen = true;
  return true;
}

void CMessageBufferArrayWindows::endMessage(bool commit) {
  if (!mMessageOpen) return;
  mMessageOpen = false;
  if (commit) mMessages[mMessageCount++] = mOpen;
}

}  // namespace zq
