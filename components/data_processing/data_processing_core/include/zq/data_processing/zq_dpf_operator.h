#pragma once
// The contract of every operator: typed input and output ports, samples in through
// processInput, samples out through getOutput, announced to the hosting node through its
// listener. Threading: the node calls processInput, getOutput and onStop on its own task (never
// two at once), onStart on the thread that starts the session; canInputAcceptData may also be
// asked from a producer's task. An operator may announce outputs from any thread.

#include <cstdint>

namespace zq {

class IDPFContext;

class IDPFOperator {
 public:
  class IEventListener {
   public:
    virtual ~IEventListener() = default;
    // count more samples wait on the output port.
    virtual int32_t onOutputAvailable(uint32_t port, uint32_t count) = 0;
    // An input that refused data may take it again.
    virtual void onInputAcceptDataChanged() = 0;
    // Outputs announced from another thread are taken later on the listener's own task, never
    // inside that announcement: the operator may then work ahead on other threads.
    virtual bool takesOutputsOnItsOwnTask() const { return false; }
  };

  virtual ~IDPFOperator() = default;
  virtual void setEventListener(IEventListener* listener) = 0;
  virtual IEventListener* getEventListener() const = 0;
  virtual const char* getName() const = 0;
  virtual uint32_t getInputCount() const = 0;
  virtual uint32_t getOutputCount() const = 0;
  virtual int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) = 0;
  virtual int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) = 0;
  virtual int32_t setInputType(uint32_t port, uint32_t type) = 0;
  virtual int32_t getInputType(uint32_t port, uint32_t& type) = 0;
  virtual int32_t setOutputType(uint32_t port, uint32_t type) = 0;
  virtual int32_t getOutputType(uint32_t port, uint32_t& type) = 0;
  virtual bool canInputAcceptData(uint32_t port) = 0;
  virtual bool hasOutputAvailable(uint32_t port) = 0;
  // The sample lives only during the call: whatever is kept is copied.
  virtual void processInput(uint32_t port, const void* sample, uint32_t size) = 0;
  // Constructs the oldest waiting output in place in destination, or drops it when
  // destination is null.
  virtual int32_t getOutput(uint32_t port, void* destination, uint32_t size) = 0;
  // Negative fails the session's start (every node is stopped again).
  virtual int32_t onStart() = 0;
  virtual int32_t onStop() = 0;
  virtual IDPFContext* getContext() const = 0;
  // Each input costs tens of microseconds or more (a row drawn, a row looked up): the hosting
  // node's producers then wake it for a free worker instead of running it on their own, as
  // beside such work the samples' move to another cache costs little. Asked once, at set-up.
  virtual bool hasHeavyInputs() const { return false; }
};

}  // namespace zq
