#include "zq/emulator/zq_emulator_stream_sender.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#ifndef SOL_UDP
#define SOL_UDP 17
#endif

namespace zq {

namespace {

constexpr size_t sMaxBatch = 64;
constexpr size_t sMaxSegments = 64;          // the kernel's UDP_MAX_SEGMENTS
constexpr size_t sMaxGsoBytes = 65507 - 20;  // one UDP datagram, less room for options
// How far one wake may run ahead of the pace, and how much a late wake may
// catch up: bursts stay well inside a default receive buffer.
constexpr uint64_t sAheadNs = 200000;
constexpr uint64_t sCreditNs = 2000000;
constexpr uint64_t sWireOverhead = 28 + 38;  // IP, UDP and Ethernet framing per datagram

}  // namespace

uint64_t CEmulatorStreamSender::nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

void CEmulatorStreamSender::start(SEmulatorStreamOutput& output, uint64_t nowNs) {
  std::swap(mOut, output);
  mCursor = 0;
  // A little credit for a late timer, none for an idle link.
  if (mNextNs + sCreditNs < nowNs) mNextNs = nowNs - sCreditNs;
}

void CEmulatorStreamSender::startUrgent(SEmulatorStreamOutput& output) {
  std::swap(mUrgent, output);
  mUrgentCursor = 0;
}

void CEmulatorStreamSender::sendUrgent(uint64_t now) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(mUrgent.mAddress);
  to.sin_port = htons(mUrgent.mPort);
  // Resends share the link and the packet delay with the block they interrupt: a range of
  // thousands sent at once would overrun the slow host that lost them the first time.
  const bool paced = mUrgent.mLinkSpeedMbps || mUrgent.mPacketIntervalNs;
  for (; mUrgentCursor < mUrgent.mPackets.size(); ++mUrgentCursor) {
    if (paced && mNextNs > now + sAheadNs) return;
    const SEmulatorStreamPacket& p = mUrgent.mPackets[mUrgentCursor];
    const int dont = IP_PMTUDISC_DONT, doIt = IP_PMTUDISC_DO;
    const bool fragments = (p.mFlags & SEmulatorStreamPacket::sFragmentable) != 0;
    if (fragments) ::setsockopt(mSocket, IPPROTO_IP, IP_MTU_DISCOVER, &dont, sizeof dont);
    if (::sendto(mSocket, p.mData, p.mSize, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) {
      ++mSentPackets;
      mSentBytes += p.mSize;
    }
    if (fragments) ::setsockopt(mSocket, IPPROTO_IP, IP_MTU_DISCOVER, &doIt, sizeof doIt);
    ++mSendCalls;
    uint64_t ns = mUrgent.mPacketIntervalNs;
    if (mUrgent.mLinkSpeedMbps) ns += 8 * (p.mSize + sWireOverhead) * 1000 / mUrgent.mLinkSpeedMbps;
    mNextNs = std::max(mNextNs, now - sCreditNs) + ns;
  }
  mUrgent.mPackets.clear();
  mUrgentCursor = 0;
}

size_t CEmulatorStreamSender::groupAt(size_t at) const {
  const auto& p = mOut.mPackets;
  if (!mGso || mOut.mPacketIntervalNs || p[at].mFlags) return 1;
  const uint32_t size = p[at].mSize;
  size_t n = 1;
  size_t bytes = size;
  // Equal, back-to-back segments; only the last may be shorter.
  while (at + n < p.size() && n < sMaxSegments) {
    const SEmulatorStreamPacket& next = p[at + n];
    if (next.mFlags || next.mData != p[at + n - 1].mData + p[at + n - 1].mSize ||
        next.mSize > size || bytes + next.mSize > sMaxGsoBytes)
      break;
    bytes += next.mSize;
    ++n;
    if (next.mSize < size) break;
  }
  return n;
}

uint64_t CEmulatorStreamSender::paceNs(size_t first, size_t count) const {
  uint64_t ns = mOut.mPacketIntervalNs * count;
  if (mOut.mLinkSpeedMbps) {
    uint64_t bits = 0;
    for (size_t i = first; i < first + count; ++i)
      bits += 8 * (mOut.mPackets[i].mSize + sWireOverhead);
    ns += bits * 1000 / mOut.mLinkSpeedMbps;
  }
  return ns;
}

uint64_t CEmulatorStreamSender::sendDue(uint64_t now) {
  if (urgentBusy()) sendUrgent(now);
  // The block goes on once its resends are out.
  if (urgentBusy()) return mNextNs - sAheadNs;
  if (!busy()) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(mOut.mAddress);
  to.sin_port = htons(mOut.mPort);
  const bool paced = mOut.mLinkSpeedMbps || mOut.mPacketIntervalNs;
  mmsghdr messages[sMaxBatch];
  iovec vectors[sMaxBatch];
  size_t counts[sMaxBatch];
  alignas(cmsghdr) char controls[sMaxBatch][CMSG_SPACE(sizeof(uint16_t))];
  while (busy()) {
    if (paced && mNextNs > now + sAheadNs) return mNextNs - sAheadNs;
    const auto& packets = mOut.mPackets;
    if (packets[mCursor].mFlags & SEmulatorStreamPacket::sFragmentable) {
      // A test packet that must arrive whatever the path: fragments allowed for it alone.
      const int dont = IP_PMTUDISC_DONT, doIt = IP_PMTUDISC_DO;
      ::setsockopt(mSocket, IPPROTO_IP, IP_MTU_DISCOVER, &dont, sizeof dont);
      (void)::sendto(mSocket, packets[mCursor].mData, packets[mCursor].mSize, 0,
                     reinterpret_cast<sockaddr*>(&to), sizeof to);
      ::setsockopt(mSocket, IPPROTO_IP, IP_MTU_DISCOVER, &doIt, sizeof doIt);
      ++mSendCalls;
      mNextNs = std::max(mNextNs, now - sCreditNs) + paceNs(mCursor, 1);
      ++mCursor;
      continue;
    }
    size_t n = 0;
    uint64_t next = mNextNs;
    for (size_t at = mCursor; at < packets.size() && n < sMaxBatch;) {
      if (paced && n && next > now + sAheadNs) break;
      if (packets[at].mFlags & SEmulatorStreamPacket::sFragmentable) break;
      const size_t count = groupAt(at);
      size_t bytes = 0;
      for (size_t i = at; i < at + count; ++i) bytes += packets[i].mSize;
      vectors[n].iov_base = const_cast<uint8_t*>(packets[at].mData);
      vectors[n].iov_len = bytes;
      mmsghdr& m = messages[n];
      m = {};
      m.msg_hdr.msg_name = &to;
      m.msg_hdr.msg_namelen = sizeof to;
      m.msg_hdr.msg_iov = &vectors[n];
      m.msg_hdr.msg_iovlen = 1;
      if (count > 1) {
        m.msg_hdr.msg_control = controls[n];
        m.msg_hdr.msg_controllen = sizeof controls[n];
        cmsghdr* c = CMSG_FIRSTHDR(&m.msg_hdr);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        const uint16_t segment = uint16_t(packets[at].mSize);
        std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
      }
      counts[n] = count;
      next = std::max(next, now - sCreditNs) + paceNs(at, count);
      at += count;
      ++n;
    }
    const int sent = ::sendmmsg(mSocket, messages, unsigned(n), 0);
    ++mSendCalls;
    if (sent <= 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS) return now + 100000;
      if (counts[0] > 1) {
        // The kernel refuses segmentation: this group and, after a few, all go plain.
        if (error != EMSGSIZE && ++mGsoFailures >= 4) mGso = false;
        for (size_t i = 0; i < counts[0]; ++i) {
          const SEmulatorStreamPacket& p = packets[mCursor + i];
          if (::sendto(mSocket, p.mData, p.mSize, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >
              0) {
            ++mSentPackets;
            mSentBytes += p.mSize;
          }
        }
      }
      // Too large for the path, or refused: lost as on the wire.
      mNextNs = std::max(mNextNs, now - sCreditNs) + paceNs(mCursor, counts[0]);
      mCursor += counts[0];
      continue;
    }
    for (int i = 0; i < sent; ++i) {
      mNextNs = std::max(mNextNs, now - sCreditNs) + paceNs(mCursor, counts[i]);
      mSentPackets += counts[i];
      mSentBytes += vectors[i].iov_len;
      mCursor += counts[i];
    }
    if (counts[0] > 1) mGsoFailures = 0;
  }
  return 0;
}

void CEmulatorStreamSender::sendAll() {
  for (;;) {
    const uint64_t now = nowNs();
    const uint64_t due = sendDue(now);
    if (!due) return;
    if (due > now) {
      const uint64_t wait = due - now;
      timespec t{time_t(wait / 1000000000ull), long(wait % 1000000000ull)};
      ::nanosleep(&t, nullptr);
    }
  }
}

}  // namespace zq
