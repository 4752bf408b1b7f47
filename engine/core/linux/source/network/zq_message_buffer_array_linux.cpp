/*
 * Packs datagrams for sendmmsg into two flat arrays: one header per message, and one pool of
 * iovecs that the messages share in order. A caller opens a message with beginMessage, adds its
 * buffers and closes it with endMessage; clear starts the next batch. Only data pointers are
 * stored, so the caller's bytes must outlive the send.
 */
#include "network/zq_message_buffer_array_linux.h"

namespace zq {

CMessageBufferArrayLinux::CMessageBufferArrayLinux(unsigned maxMessages, unsigned maxBuffers)
    : AMessageBufferArray(maxMessages, maxBuffers),
      mMessages(new mmsghdr[maxMessages]()),
      mBuffers(new iovec[maxBuffers]()) {}

CMessageBufferArrayLinux::~CMessageBufferArrayLinux() {
  delete[] mMessages;
  delete[] mBuffers;
}

void CMessageBufferArrayLinux::clear() {
  mMessageCount = 0;
  mBufferCount = 0;
  mMessageOpen = false;
}

bool CMessageBufferArrayLinux::beginMessage(unsigned bufferCount) {
  // The unsigned difference cannot wrap, since addBuffer stops at the maximum. With 8 iovecs and 6
  // used, a message asking for 3 is refused.
  if (mMessageOpen || getMaxBuffers() - mBufferCount < bufferCount ||
      mMessageCount >= getMaxMessages()) {
    return false;
  }
  mmsghdr& message = mMessages[mMessageCount];
  message.msg_hdr.msg_name = nullptr;
  message.msg_hdr.msg_namelen = 0;
  message.msg_hdr.msg_iov = mBuffers + mBufferCount;
  message.msg_hdr.msg_iovlen = 0;
  message.msg_hdr.msg_control = nullptr;
  message.msg_hdr.msg_controllen = 0;
  message.msg_hdr.msg_flags = 0;
  message.msg_len = 0;
  mMessageOpen = true;
  return true;
}

bool CMessageBufferArrayLinux::addBuffer(void* data, unsigned length) {
  if (!mMessageOpen || mBufferCount >= getMaxBuffers()) return false;
  mBuffers[mBufferCount].iov_base = data;
  mBuffers[mBufferCount].iov_len = length;
  ++mMessages[mMessageCount].msg_hdr.msg_iovlen;
  ++mBufferCount;
  return true;
}

void CMessageBufferArrayLinux::endMessage(bool commit) {
  if (!mMessageOpen) return;
  if (commit) ++mMessageCount;
  mMessageOpen = false;
}

}  // namespace zq
