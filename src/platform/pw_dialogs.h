// Message boxes, the application's exception box and the assertion failure.
//
// Every box goes through one replaceable hook, so tests record and answer them instead of
// blocking on a modal window; without a hook the platform's message box is shown (modal, on the
// user-interface thread).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/pw_controls.h"  // MB_OK and MB_ICONWARNING, shared with MessageBeep
#include "platform/pw_types.h"

// Buttons and icons of MessageBox (the platform's flag values).
constexpr uint32_t MB_OKCANCEL = 0x01;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_ICONERROR = 0x10;  // also MB_ICONSTOP
constexpr uint32_t MB_ICONSTOP = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_ICONMASK = 0xF0;
constexpr uint32_t MB_TYPEMASK = 0x0F;

// The button the user chose.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct TMessageBoxRequest {
  TWinControl* Owner = nullptr;  // nullptr: no owner window
  std::string Text;
  std::string Caption;
  uint32_t Flags = MB_OK;
};

// Tests answer the boxes: the hook returns the button. An empty hook restores the platform's box.
using TMessageBoxHook = std::function<int(const TMessageBoxRequest& Request)>;
void SetMessageBoxHook(TMessageBoxHook Hook);

// Shows a modal message box and returns the button chosen (IDCANCEL when it cannot be shown).
int MessageBox(TWinControl* Owner, const std::string& Text, const std::string& Caption,
               uint32_t Flags);

// The application's standard exception box: the exception's message, with the application's
// title as caption and the error icon.
void ApplicationShowException(const std::exception& E);
// What the message loop does with an exception that escaped an event handler: the exception
// box for an exception object, a box with the class name for anything else.
void ApplicationHandleException(std::exception_ptr E);
// Runs Handler, sending anything it raises to ApplicationHandleException (event handlers called
// from the platform's message loop must not let exceptions through it).
void RunGuarded(const std::function<void()>& Handler);

// A failed assertion.
class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};
// Raises EAssertionFailed ("Assertion failure (file, line n)") when Condition is false.
void PWAssert(bool Condition, const char* File, int Line);
#define PW_ASSERT(cond) PWAssert(static_cast<bool>(cond), __FILE__, __LINE__)
