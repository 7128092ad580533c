// The link that tells a Qt adaptor of the library (event adaptors, folder loader) when the
// control it serves is freed. Private to the library's Qt layer.
#pragma once

#include <functional>

#include "platform/pw_controls.h"

// ---------------------------------------------------------------------------------------------
// The link that tells an adaptor when its control is freed
// ---------------------------------------------------------------------------------------------

class TPWQtControlLink : public TComponent {
public:
  TPWQtControlLink(TComponent* Control, std::function<void()> Gone)
      : TComponent(nullptr), fControl(Control), fGone(std::move(Gone)) {
    FreeNotification(Control);
  }
  TComponent* Control() const { return fControl; }

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove || AComponent != fControl) return;
    fControl = nullptr;
    // The call may free the adaptor and this link with it: it runs from a copy.
    const std::function<void()> gone = fGone;
    if (gone) gone();
  }

private:
  TComponent* fControl;
  std::function<void()> fGone;
};

// Chains the handler set in the std::function member Slot before (when set) ahead of Next, so
// that an adaptor never takes an event away from the program or from another adaptor.
template <class Fn, class Call>
void PWQtChain(Fn& Slot, Call Next) {
  Fn previous = Slot;
  Slot = [previous, Next](auto&&... Args) {
    if (previous) previous(Args...);
    Next(Args...);
  };
}
